#include "Kestrove/Shell/VeskQuitReview.h"

#include <QMessageBox>
#include <QPushButton>

namespace kestrove {

bool VeskQuitReview::shouldQuit(const QString& appName,
                                const std::optional<QString>& activeWork,
                                QWidget* parent) {
    if (!activeWork) {
        return true;
    }
    QMessageBox alert(parent);
    alert.setObjectName(QStringLiteral("quitReview"));
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle(appName);
    alert.setTextFormat(Qt::PlainText);
    alert.setText(QStringLiteral("Quit ") + appName + QStringLiteral("?"));
    alert.setInformativeText(*activeWork + QStringLiteral(" Quitting now may interrupt it."));
    // One role for both keeps them in this order whatever the desktop's button layout.
    QPushButton* keep = alert.addButton(QStringLiteral("Keep Running"), QMessageBox::ActionRole);
    QPushButton* quit = alert.addButton(QStringLiteral("Quit Anyway"), QMessageBox::ActionRole);
    alert.setDefaultButton(keep);
    alert.setEscapeButton(keep);
    alert.exec();
    return alert.clickedButton() == quit;
}

} // namespace kestrove
