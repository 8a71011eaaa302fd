#pragma once
// The notebook: a leather sidebar listing the scripts, and a sheet of paper with the selected
// script's title and text. The view keeps no copy of any script: its editors write straight into
// the store's records and save the notebook after every change.
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

class QPushButton;
class QStackedWidget;
class QTextEdit;
class QToolButton;
class QVBoxLayout;
class ScriptStore;

class NotebookView : public QWidget {
    Q_OBJECT
public:
    explicit NotebookView(ScriptStore* store, QWidget* parent = nullptr);

    // The first non-empty line of a body (any line break counts, CR LF as one), or "pusty".
    static QString previewLine(const QString& body);
    // True when there is nothing to read: no script selected, or a body of white space alone.
    bool scriptIsEmpty() const;
    bool titleFocused() const;
    bool confirmDelete() const { return confirmDialog_ != nullptr; }
    // The warning shown while the notebook cannot be saved: the folder and the system's reason
    // (an errno value; 0 when an unreadable file is held back) in Polish.
    static QString saveFailureText(const QString& folder, int errnoCode);

public Q_SLOTS:
    // Re-reads the store; called on every change of its scripts or selection.
    void refresh();

Q_SIGNALS:
    // The user asked to present the selected script on the prompter screen.
    void presentRequested();

private:
    QWidget* buildSidebar();
    QWidget* buildPage();
    void refreshRows();
    void refreshSaveWarning();
    void addScript();
    void askToDelete();
    void run();
    void titleEdited(const QString& text);
    void bodyEdited();
    void showBody(const QString& body);
    void applyWrapMode(const QString& body);

    ScriptStore* store_;

    QVBoxLayout* rowsLayout_ = nullptr;
    QList<QAbstractButton*> rows_;
    QToolButton* newButton_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QWidget* saveWarning_ = nullptr;
    QLabel* saveWarningText_ = nullptr;
    QPushButton* prompterButton_ = nullptr;
    QStackedWidget* pageStack_ = nullptr;
    QWidget* sheet_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    QTextEdit* bodyEditor_ = nullptr;
    QPointer<QMessageBox> confirmDialog_;

    // What the editors show, so a refresh that changes nothing leaves the cursor where it is.
    std::optional<QUuid> shownID_;
    QString shownBody_;
    bool updatingEditor_ = false;
};
