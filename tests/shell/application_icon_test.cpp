// The application icon's decoding, apart from any window: images that do not decode are left out,
// and with none left no default icon is set, so start-up goes on without one.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <array>
#include <span>
#include <vector>

#include "shell/application_icon.hpp"

namespace morvex::shell {
namespace {

// The count of default icons, released again.
std::size_t default_icon_count() {
    GList *icons = gtk_window_get_default_icon_list();
    const auto count = g_list_length(icons);
    g_list_free(icons);
    return count;
}

TEST(ApplicationIcon, ImagesThatDoNotDecodeAreLeftOutAndNoneLeavesNoIcon) {
    const std::array<unsigned char, 16> not_png{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // The PNG signature and then no header chunk.
    const std::array<unsigned char, 24> headless_png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto built_in = application_icon_images();
    ASSERT_FALSE(built_in.empty());

    const std::vector<std::span<const unsigned char>> broken{not_png, headless_png};
    EXPECT_FALSE(use_as_default_window_icon(broken));
    EXPECT_EQ(default_icon_count(), 0u);

    const std::vector<std::span<const unsigned char>> one_good{not_png, built_in.back()};
    EXPECT_TRUE(use_as_default_window_icon(one_good));
    EXPECT_EQ(default_icon_count(), 1u);

    EXPECT_TRUE(use_as_default_window_icon(built_in));
    EXPECT_EQ(default_icon_count(), built_in.size());
}

}  // namespace
}  // namespace morvex::shell
