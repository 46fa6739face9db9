// Anchor of the application library; the shell sources sit beside it.
namespace xelpor_app {
int library_anchor = 0;
}
