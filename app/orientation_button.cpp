#include "orientation_button.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStylePainter>

OrientationButton::OrientationButton(QWidget* parent) : QPushButton(parent) { init(); }

OrientationButton::OrientationButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    init();
}

OrientationButton::OrientationButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent)
{
    init();
}

OrientationButton::~OrientationButton() = default;

void OrientationButton::init()
{
    orient = Qt::Horizontal;
    mirror = false;
}

void OrientationButton::setOrientation(Qt::Orientation orientation)
{
    orient = orientation;
    if (orientation == Qt::Horizontal)
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    else if (orientation == Qt::Vertical)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
}

void OrientationButton::setMirrored(bool mirrored) { mirror = mirrored; }

QSize OrientationButton::sizeHint() const
{
    const QSize hint = QPushButton::sizeHint();
    return orient == Qt::Vertical ? hint.transposed() : hint;
}

void OrientationButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    // Turn the coordinate system so that the unturned button fills the turned widget; the
    // style then draws frame, text, icon and focus marks as for a plain button.
    const int w = width();
    const int h = height();
    if (orient == Qt::Horizontal && mirror) {
        painter.rotate(180);
        painter.translate(-w, -h);
    } else if (orient == Qt::Vertical && !mirror) {
        painter.rotate(90);
        painter.translate(0, -w);
    } else if (orient == Qt::Vertical && mirror) {
        painter.rotate(-90);
        painter.translate(-h, 0);
    }
    const QStyleOptionButton option = styleOption();
    painter.drawControl(QStyle::CE_PushButton, option);
}

namespace {

// The keys that press a push button while they are held (and click it when let go).
bool pressKey(const QKeyEvent* event)
{
    return (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && !event->isAutoRepeat();
}

}  // namespace

void OrientationButton::beginPress(Press by)
{
    if (press != Press::none)
        return;
    press = by;
    downBeforePress = isDown();
}

void OrientationButton::endPress(bool clicked)
{
    // After a click its handler has set the state it wants.
    if (press != Press::none && !clicked)
        setDown(downBeforePress);
    press = Press::none;
}

void OrientationButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        beginPress(Press::mouse);
    QPushButton::mousePressEvent(event);
}

void OrientationButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The push button clicks when it is let go down and over itself.
    const bool clicks = isDown() && hitButton(event->position().toPoint());
    QPushButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && press == Press::mouse)
        endPress(clicks);
}

void OrientationButton::keyPressEvent(QKeyEvent* event)
{
    if (pressKey(event))
        beginPress(Press::key);
    QPushButton::keyPressEvent(event);
}

void OrientationButton::keyReleaseEvent(QKeyEvent* event)
{
    const bool clicks = isDown();
    QPushButton::keyReleaseEvent(event);
    if (pressKey(event) && press == Press::key)
        endPress(clicks);
}

void OrientationButton::focusOutEvent(QFocusEvent* event)
{
    const bool wasDown = isDown();
    QPushButton::focusOutEvent(event);
    // A key held on the button will be let go elsewhere: its press ends here. The mouse is let
    // go to the button itself, which then ends its press; until then it shows the state the press
    // began in. Without a press the focus has nothing to do with the state.
    if (press == Press::key)
        endPress(false);
    else
        setDown(press == Press::mouse ? downBeforePress : wasDown);
}

QStyleOptionButton OrientationButton::styleOption() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    if (orient == Qt::Vertical)
        option.rect.setSize(option.rect.size().transposed());
    option.features = QStyleOptionButton::None;
    if (isFlat())
        option.features |= QStyleOptionButton::Flat;
    if (menu())
        option.features |= QStyleOptionButton::HasMenu;
    if (autoDefault() || isDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (isDown() || (menu() && menu()->isVisible()))
        option.state |= QStyle::State_Sunken;
    if (isChecked())
        option.state |= QStyle::State_On;
    if (!isFlat() && !isDown())
        option.state |= QStyle::State_Raised;
    option.text = text();
    option.icon = icon();
    option.iconSize = iconSize();
    return option;
}
