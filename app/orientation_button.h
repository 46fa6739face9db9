// A push button that can stand upright and be drawn turned by a half turn, and that stays down
// while its owner holds it down: the sidebar button of the main window stands beside the set tree
// with its text reading from bottom to top, down for as long as the tree is shown.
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

    // A plain push button goes up whenever it loses the focus, and after any press on it that
    // ends without a click. This one keeps a down state set by its owner (the sidebar button is
    // held down while the set tree is shown): only a click, whose handler sets the state anew,
    // changes it; a press that ends otherwise leaves the button as it was before.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class Press { none, mouse, key };
    void beginPress(Press by);
    void endPress(bool clicked);

    Qt::Orientation orient = Qt::Horizontal;
    bool mirror = false;
    Press press = Press::none;     // what is held on the button: the mouse button or the space key
    bool downBeforePress = false;  // the down state that press began in
};
