// The application icon: the images of config/icons built into the program, made the default icon of
// every window at start-up. Invariant: an icon that cannot be decoded never stops start-up; the
// windows then have no icon of their own.
#pragma once

#include <span>

namespace morvex::shell {

// The PNG images, smallest first (generated at build time by cmake/ApplicationIcon.cmake).
std::span<const std::span<const unsigned char>> application_icon_images();

// Makes the images that decode every window's default icon; false, with nothing changed, when none does.
bool use_as_default_window_icon(std::span<const std::span<const unsigned char>> png_images);

}  // namespace morvex::shell
