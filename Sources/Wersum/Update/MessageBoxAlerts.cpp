/*
 * Builds each alert as a QMessageBox that frees itself, opens it without blocking, and turns its
 * finished signal into one call of the caller's function. Both kinds of alert share makeBox(); the
 * object names set there are how confirm() finds its install button again.
 */
#include "Update/MessageBoxAlerts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

MessageBoxAlerts::MessageBoxAlerts(std::function<QWidget*()> window)
    : window_(std::move(window))
{
}

QMessageBox* MessageBoxAlerts::makeBox(const QString& message, const QString& informative, bool asks, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    // Nobody keeps the pointer once open() has returned, so the box must delete itself on closing,
    // above all when it has no parent.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setWindowTitle(QStringLiteral("Tekstor"));
    box->setIcon(asks ? QMessageBox::Question : QMessageBox::Information);
    // Release notes and versions come from the feed: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setInformativeText(informative);
    // Qt makes this label only once there is an informative text, so the search has to follow
    // setInformativeText(); with an empty text it may find nothing.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    if (asks) {
        QPushButton* install = box->addButton(QStringLiteral("Zainstaluj"), QMessageBox::AcceptRole);
        QPushButton* later = box->addButton(QStringLiteral("Później"), QMessageBox::RejectRole);
        install->setObjectName(QStringLiteral("alertInstall"));
        later->setObjectName(QStringLiteral("alertLater"));
        box->setDefaultButton(install);
        box->setEscapeButton(later);
    } else {
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole)->setObjectName(QStringLiteral("alertOk"));
    }
    return box;
}

void MessageBoxAlerts::alert(const QString& message, const QString& informative, std::function<void()> done)
{
    QMessageBox* box = makeBox(message, informative, false, window_ ? window_() : nullptr);
    // With the box as context the connection ends with it: a box destroyed along with its parent
    // before it finishes does not call `done`.
    QObject::connect(box, &QMessageBox::finished, box, [done = std::move(done)](int) {
        if (done)
            done();
    });
    box->open();
}

void MessageBoxAlerts::confirm(const QString& message, const QString& informative, std::function<void(bool)> answer)
{
    QMessageBox* box = makeBox(message, informative, true, window_ ? window_() : nullptr);
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
        // Escape and the window's close count as the escape button, so they answer false.
        const auto* install = box->findChild<QPushButton*>(QStringLiteral("alertInstall"));
        if (answer)
            answer(box->clickedButton() == install);
    });
    box->open();
}
