// Properties set from another thread while the frames flow, as applications
// set them from their own threads: built with ThreadSanitizer (the thread
// preset), no data race between the setters and the frames; and after the
// setting stops, a change takes effect at the next frame.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "gstreamer/support.h"

namespace lumaglide::test::gst {
namespace {

TEST(LumaglideThreads, PropertiesSetWhileFramesFlow) {
    const Video in = readY4m(clipPath("even.y4m"));
    const GstVideoInfo info = videoInfo(GST_VIDEO_FORMAT_I420, in.width, in.height);
    Element element;
    element.setCaps(info);

    // The setter changes every kind of property, reads them back, and gives
    // settings lines, good and refused, until the frames are done.
    constexpr int leastRounds = 200, leastFrames = 200;
    std::atomic<int> rounds{0};
    std::atomic<bool> framesDone{false};
    std::thread setter([&] {
        GObject* object = G_OBJECT(element.element());
        for (int i = 0; !framesDone || rounds < leastRounds; ++i, ++rounds) {
            g_object_set(object, "min-brightness", i % 40, "dynamicity", 1 + i % 100, "source-mode", i % 3, nullptr);
            gst_util_set_object_arg(object, "range", i % 3 == 0 ? "auto" : i % 3 == 1 ? "full" : "limited");
            if (i % 5 == 0) g_object_set(object, "config", i % 2 ? "16 235 25 30 60 80 0 20 30" : "16 235", nullptr);
            gchar* line = nullptr;
            gint dynamicity = 0;
            g_object_get(object, "config", &line, "dynamicity", &dynamicity, nullptr);
            EXPECT_NE(line, nullptr);
            EXPECT_GE(dynamicity, 1);
            g_free(line);
            std::this_thread::yield();
        }
    });
    while (rounds == 0) std::this_thread::yield();
    for (int n = 0; n < leastFrames || rounds < leastRounds; ++n) element.push(info, in.frames[n % in.frames.size()]);
    framesDone = true;
    setter.join();
    element.warnings();

    // Now one more change: the next frame shows it at once, as a fresh run does.
    const char* const line = "20 220 30 40 40 60 2 10 40";
    element.set("config", line);
    element.set("range", "full");
    const Packed out = element.push(info, in.frames[3]);
    Element fresh({{"config", line}, {"range", "full"}});
    fresh.setCaps(info);
    EXPECT_EQ(difference({out}, {fresh.push(info, in.frames[3])}), "");
}

}  // namespace
}  // namespace lumaglide::test::gst
