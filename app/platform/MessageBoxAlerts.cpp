#include "app/platform/MessageBoxAlerts.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include <vector>

namespace corvane {

int MessageBoxAlerts::run(const Alert& alert) {
    QMessageBox box(parent_);
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.message);
    // The informative text guesses its format and carries folder names and paths: hand it over
    // as rich text made from the plain text, so no name is ever read as markup.
    box.setInformativeText(Qt::convertFromPlainText(alert.informative, Qt::WhiteSpaceNormal));
    std::vector<QAbstractButton*> buttons;
    for (qsizetype index = 0; index < alert.buttons.size(); ++index) {
        const bool last = index + 1 == alert.buttons.size() && index > 0;
        const auto role = index == 0 ? QMessageBox::AcceptRole
                          : last     ? QMessageBox::RejectRole
                                     : QMessageBox::ActionRole;
        buttons.push_back(box.addButton(alert.buttons[index], role));
    }
    if (!buttons.empty()) {
        box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
        box.setEscapeButton(buttons.back());
    }
    box.exec();
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (box.clickedButton() == buttons[index]) {
            return static_cast<int>(index);
        }
    }
    return buttons.empty() ? 0 : static_cast<int>(buttons.size()) - 1;
}

} // namespace corvane
