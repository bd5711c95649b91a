#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

namespace corvane {

class FittingMessageWebView;
class MessageWebProfile;

// The preview of one message file (.md or .html) in a tool window of its own, drawn like the
// conversation window draws it. The host hands each file with the closure that releases the
// folder access opened for it; the preview calls that closure exactly once: at once when the
// file is not shown, otherwise when the preview ends or the next file replaces it.
class MessageFilePreview final : public QObject {
    Q_OBJECT

public:
    // `anchor` is the host's widget whose window the preview belongs to.
    MessageFilePreview(MessageWebProfile& web, QWidget* anchor, QObject* parent = nullptr);
    ~MessageFilePreview() override;

    // Shows the file, or closes the preview when it is showing.
    void toggle(const std::filesystem::path& file, const std::filesystem::path& folder,
                std::function<void()> stopAccessing);
    // Releases the shown file's access and gives the focus back.
    void endPreview();

    bool isShowing() const;
    int itemCount() const { return item_ ? 1 : 0; }
    std::optional<std::filesystem::path> item() const;
    QWidget* window() const { return window_; }
    FittingMessageWebView* webView() const { return webView_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        std::filesystem::path file;
        std::function<void()> stopAccessing;
    };

    void show(const Item& item, const std::filesystem::path& folder);
    // Loads the item's page in the window's colours.
    void showPage(const Item& item, const std::filesystem::path& folder);

    MessageWebProfile& web_;
    QPointer<QWidget> anchor_;
    QPointer<QWidget> window_;
    QPointer<FittingMessageWebView> webView_;
    // For comparing in the event filter, also while the view is being destroyed.
    QObject* webViewObject_ = nullptr;
    std::optional<Item> item_;
    std::filesystem::path shownFolder_;
    QPointer<QWidget> previousFocus_;
};

} // namespace corvane
