#pragma once
// A drop-down list for any kind of value: a button showing the current choice that opens a
// scrolling list in a popup. The list marks every row whose value equals the selection; a pick
// closes the list and then, on a later turn of the event loop, calls onSelect once with the
// picked row's value. The dropdown never writes the selection itself: the caller's onSelect
// changes its own state and sets the new selection back. Main thread only.
//
// DropdownBase is the widget; Dropdown<T> adds the values.
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include <functional>

class QFrame;

class DropdownBase : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kListMinWidth = 200;
    static constexpr int kListMaxHeight = 320;

    explicit DropdownBase(QWidget* parent = nullptr);
    ~DropdownBase() override;

    // The title shown on the button (the selected option's, else the placeholder).
    QString currentTitle() const { return currentTitle_; }
    QString placeholder() const { return placeholder_; }
    bool isOpen() const;
    // The open list (null while closed), and its rows in option order.
    QWidget* list() const;
    QList<QAbstractButton*> rows() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    struct Row {
        QString title;
        bool checked = false;
    };
    // The rows to list and the button's texts; called by Dropdown<T> whenever its data changes.
    void setContent(const QList<Row>& rows, const QString& currentTitle, const QString& placeholder);
    // The action for a pick of row `index`, bound now to that row's value and run later.
    virtual std::function<void()> pickAction(int index) = 0;

    void paintEvent(QPaintEvent* event) override;

private:
    void toggleList();
    void openList();
    void fillList();
    void picked(int index);

    QList<Row> rows_;
    QString currentTitle_;
    QString placeholder_;
    QPointer<QFrame> popup_;
    QPointer<QVBoxLayout> rowsLayout_;
    bool pickPending_ = false;
};

template <typename T>
class Dropdown : public DropdownBase {
public:
    struct Option {
        T value;
        QString title;
    };

    explicit Dropdown(QWidget* parent = nullptr)
        : DropdownBase(parent)
    {
        refresh();
    }

    // Called with the value of the row the user picks.
    std::function<void(const T&)> onSelect;

    void setOptions(const QList<Option>& options)
    {
        options_ = options;
        refresh();
    }
    const QList<Option>& options() const { return options_; }
    void setSelection(const T& selection)
    {
        selection_ = selection;
        refresh();
    }
    const T& selection() const { return selection_; }
    void setPlaceholder(const QString& placeholder)
    {
        placeholderText_ = placeholder;
        refresh();
    }
    // All three at once, with one refresh.
    void set(const QList<Option>& options, const T& selection, const QString& placeholder)
    {
        options_ = options;
        selection_ = selection;
        placeholderText_ = placeholder;
        refresh();
    }

protected:
    std::function<void()> pickAction(int index) override
    {
        if (index < 0 || index >= options_.size())
            return {};
        return [this, value = options_[index].value] {
            if (onSelect)
                onSelect(value);
        };
    }

private:
    void refresh()
    {
        QList<Row> rows;
        QString current = placeholderText_;
        bool found = false;
        for (const Option& o : options_) {
            const bool checked = o.value == selection_;
            if (checked && !found) {
                current = o.title;
                found = true;
            }
            rows.append({o.title, checked});
        }
        setContent(rows, current, placeholderText_);
    }

    QList<Option> options_;
    T selection_{};
    QString placeholderText_;
};
