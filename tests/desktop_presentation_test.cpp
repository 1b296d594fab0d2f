// Which way the window's pictures reach the screen: a renderer where a
// graphics card draws, the window's own surface where OpenGL would draw in
// software.
#include <gtest/gtest.h>

#include <string>

#include "hosts/desktop/presentation.h"

namespace {

using desktop::DisplayFacts;
using desktop::Presentation;

// Checks how the window's output path is picked, from facts gathered beforehand to a choice with a
// reason. The first decision uses only those facts; the renderer's name and the software settings
// are judged by separate functions. A user's setting is parsed on its own into a wish, where
// leaving it to the machine is one of the values. No display is opened, so every kind of machine
// can be tried anywhere.
TEST(DesktopPresentation, TheMachineDecidesBetweenRendererAndSurface) {
  struct Row {
    const char* name;
    // The rows fill this in order: video driver, renderer asked for, display name, DRI3, render
    // node, OpenGL forced to software.
    DisplayFacts facts;
    Presentation expected;
  };
  // On X11 a render node is not enough: the server must offer DRI3 and the display must be local.
  // The name "localhost:10.0" still counts as remote, since ssh forwards displays that way.
  // Wayland rows have no DRI3, so the render node decides there. A request for software drawing
  // overrides good hardware facts.
  const Row kRows[] = {
      {"X server with DRI3 (a desktop with a card)", {"x11", "", ":0", true, true, false}, Presentation::Gpu},
      {"Xvfb: no direct rendering", {"x11", "", ":99", false, false, false}, Presentation::Surface},
      {"Xvfb on a machine with a card", {"x11", "", ":99", false, true, false}, Presentation::Surface},
      {"ssh -X: the display is remote", {"x11", "", "localhost:10.0", true, true, false}, Presentation::Surface},
      {"X over TCP to another host", {"x11", "", "screens.example:0", true, false, false}, Presentation::Surface},
      {"unix: prefix is local", {"x11", "", "unix:0", true, true, false}, Presentation::Gpu},
      {"SDL's software renderer asked for", {"x11", "software", ":0", true, true, false}, Presentation::Surface},
      {"OpenGL forced to software", {"x11", "", ":0", true, true, true}, Presentation::Surface},
      {"Wayland with a render node", {"wayland", "", "", false, true, false}, Presentation::Gpu},
      {"Wayland without one", {"wayland", "", "", false, false, false}, Presentation::Surface},
      {"elsewhere the renderer is asked", {"kmsdrm", "", "", false, true, false}, Presentation::Gpu},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    const desktop::PresentationChoice c = desktop::choose_presentation(r.facts);
    EXPECT_EQ(c.how, r.expected) << c.why;
    EXPECT_NE(std::string(c.why), "");
  }
}

TEST(DesktopPresentation, OpenGLDrawnByTheProcessorIsKnownByName) {
  struct Row {
    const char* renderer;
    bool software;
  };
  // Matching on "LLVM" or "Mesa" alone would be wrong, as both also occur in the names of real
  // graphics cards here.
  const Row kRows[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"GDI Generic", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"", false},
  };
  for (const Row& r : kRows) EXPECT_EQ(desktop::is_software_gl(r.renderer), r.software) << r.renderer;

  // Either argument is enough by itself, "1" as the first or a software driver's name as the
  // second; "0" and null force nothing.
  EXPECT_TRUE(desktop::gl_software_forced("1", nullptr));
  EXPECT_TRUE(desktop::gl_software_forced(nullptr, "llvmpipe"));
  EXPECT_FALSE(desktop::gl_software_forced("0", nullptr));
  EXPECT_FALSE(desktop::gl_software_forced("", "radeonsi"));
  EXPECT_FALSE(desktop::gl_software_forced(nullptr, nullptr));
}

TEST(DesktopPresentation, KelvraPresentTakesGpuSurfaceOrAuto) {
  struct Row {
    const char* value;
    bool valid;
    // In the refused rows this is a filler that is not compared. Matching is exact, case included,
    // so "gpu" is taken and "GPU" is not.
    desktop::PresentationAsk ask;
  };
  const Row kRows[] = {
      {"", true, desktop::PresentationAsk::Machine},     {"auto", true, desktop::PresentationAsk::Machine},
      {"gpu", true, desktop::PresentationAsk::Gpu},      {"surface", true, desktop::PresentationAsk::Surface},
      {"GPU", false, desktop::PresentationAsk::Machine}, {"opengl", false, desktop::PresentationAsk::Machine},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.value);
    const auto got = desktop::parse_presentation(r.value);
    ASSERT_EQ(got.has_value(), r.valid);
    if (got) {
      EXPECT_EQ(*got, r.ask);
    }
  }
}

}  // namespace
