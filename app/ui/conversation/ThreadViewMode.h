#pragma once

#include <QObject>
#include <QString>

namespace corvane {

// How open messages show: the written file rendered or as raw text, or the original from Gmail.
enum class ThreadViewMode { rendered, raw, original };

QString rawValue(ThreadViewMode mode);
QString title(ThreadViewMode mode);

// The one stored mode of every conversation window ("threadViewMode" in the settings); a change
// reaches every window through `modeChanged`.
class ThreadViewModeStore final : public QObject {
    Q_OBJECT

public:
    explicit ThreadViewModeStore(QObject* parent = nullptr);

    ThreadViewMode mode() const { return mode_; }
    void setMode(ThreadViewMode mode);

    static constexpr const char* settingsKey = "threadViewMode";

Q_SIGNALS:
    void modeChanged(ThreadViewMode mode);

private:
    ThreadViewMode mode_;
};

} // namespace corvane
