// kelvra: the show in a window on the desktop. Arguments are ignored: the
// show has no options.
#include "hosts/sdl/desktop.h"
#include "show/show.h"

int main(int, char**) {
  sdl::Desktop desktop(show::program());
  if (desktop.open()) desktop.loop();
  return desktop.close();
}
