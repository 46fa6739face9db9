// A push button that can stand upright and be drawn turned by a half turn: the sidebar button
// of the main window stands beside the set tree with its text reading from bottom to top.
#pragma once
#include <QPushButton>
#include <QStyleOptionButton>

class OrientationButton : public QPushButton {
public:
    explicit OrientationButton(QWidget* parent = nullptr);
    OrientationButton(const QString& text, QWidget* parent = nullptr);
    OrientationButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    ~OrientationButton() override;

    // Back to horizontal and unmirrored, as after construction.
    void init();

    Qt::Orientation orientation() const { return orient; }
    // Upright buttons get a fixed width and a minimum height, horizontal ones the other way
    // round; any other value is only stored. No repaint is requested.
    void setOrientation(Qt::Orientation orientation);

    bool mirrored() const { return mirror; }
    // Only stored; the change shows at the next paint.
    void setMirrored(bool mirrored);

    // The plain push button's hint, transposed for an upright button.
    QSize sizeHint() const override;

    // The option that the button is drawn with: that of a plain push button, with the
    // rectangle transposed for an upright button.
    QStyleOptionButton styleOption() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orient = Qt::Horizontal;
    bool mirror = false;
};
