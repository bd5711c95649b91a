#include "app/ui/shell/MenuBarMenu.h"

#include "app/state/AppUpdater.h"
#include "app/state/MenuBarModel.h"

#include <QIcon>
#include <QKeySequence>
#include <QMenu>

namespace corvane {

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Items show names (Smart Folders, accounts): one short line, cut with "…", and an "&" in a
// name stays a character rather than marking a shortcut letter.
constexpr int itemTextWidth = 360;

void setNamedText(QAction* action, const QMenu& menu, const QString& text) {
    QString shown =
        menu.fontMetrics().elidedText(QString(text).replace(u'\n', u' '), Qt::ElideMiddle, itemTextWidth);
    action->setText(shown.replace(QLatin1Char('&'), QLatin1String("&&")));
    if (shown != text) {
        action->setToolTip(text);
    }
}

} // namespace

MenuBarMenu::MenuBarMenu(MenuBarModel& model, AppUpdater& updater, Commands commands, QObject* parent)
    : QObject(parent), model_(model), updater_(updater), commands_(std::move(commands)),
      menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName("menuBarMenu");
    menu_->setToolTipsVisible(true);
    connect(&model_, &MenuBarModel::snapshotChanged, this, &MenuBarMenu::rebuild);
    connect(&updater_, &AppUpdater::readyVersionChanged, this, &MenuBarMenu::rebuild);
    rebuild();
}

MenuBarMenu::~MenuBarMenu() = default;

void MenuBarMenu::rebuild() {
    QMenu& menu = *menu_;
    menu.clear();
    const MenuBarModel::Snapshot& snapshot = model_.snapshot();
    if (snapshot.captions) {
        QAction* caption = menu.addAction(QString());
        setNamedText(caption, menu, fromUtf8(snapshot.captions->headline));
        caption->setObjectName("caption");
        caption->setEnabled(false);
        menu.addSeparator();
    }
    const auto& notifications = snapshot.notifications;
    const std::size_t shown = std::min<std::size_t>(notifications.size(), shownNotifications);
    for (std::size_t index = 0; index < shown; ++index) {
        const AppNotification& notification = notifications[index];
        QString text = fromUtf8(notification.title);
        // Tray menus draw one line per item (the desktop's menu protocol too): the fix follows the title.
        if (notification.action) {
            text += QString::fromUtf8(" \u2014 ") + fromUtf8(notification.action->title());
        }
        QAction* item = menu.addAction(QIcon::fromTheme("dialog-warning"), QString());
        setNamedText(item, menu, text);
        item->setObjectName(QString("notification:") + fromUtf8(notification.id));
        item->setData(fromUtf8(notification.id));
        connect(item, &QAction::triggered, this,
                [this, notification] { commands_.activateNotification(notification); });
    }
    if (notifications.size() > shownNotifications) {
        const auto more = static_cast<qlonglong>(notifications.size() - shownNotifications);
        QAction* item = menu.addAction(tr("%1 more in Corvane…").arg(more));
        item->setObjectName("more");
        connect(item, &QAction::triggered, this, [this] { commands_.openMainWindow(); });
    }
    if (!notifications.empty()) {
        menu.addSeparator();
    }
    QAction* open = menu.addAction(tr("Open Corvane"));
    open->setObjectName("open");
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] { commands_.openMainWindow(); });
    menu.addSeparator();
    QAction* settings = menu.addAction(tr("Settings…"));
    settings->setObjectName("settings");
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] { commands_.openSettings(); });
    installUpdate_ = menu.addAction(tr("Restart to Install Update"));
    installUpdate_->setObjectName("installUpdate");
    installUpdate_->setVisible(updater_.readyVersion().has_value());
    connect(installUpdate_, &QAction::triggered, this, [this] { commands_.installUpdate(); });
    menu.addSeparator();
    QAction* quit = menu.addAction(tr("Quit Corvane"));
    quit->setObjectName("quit");
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [this] { commands_.quit(); });
}

} // namespace corvane
