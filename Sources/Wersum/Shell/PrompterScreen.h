#pragma once
// What the root view needs of the prompter screen beyond a widget. The screen's appearance and
// disappearance are the root view putting it up and taking it down, not its widget being shown or
// hidden: minimising the window must not stop a take.
#include <QWidget>

class PrompterScreen : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The root view has put the screen up in the main window.
    virtual void appear() = 0;
    // The root view is about to take the screen down (and delete it).
    virtual void disappear() = 0;
    // The selected script changed while the screen is up.
    virtual void setText(const QString& text) = 0;
};
