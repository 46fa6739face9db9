// Anchor of the view library; the widget and overlay sources sit beside it.
namespace xelpor_view {
int library_anchor = 0;
}
