#pragma once

// The film's pane of the program's window, read back from the X server (what the user sees):
// the pictures the program benchmarks wait for. Needs libX11. One thread at a time.
#include "bench/CameraClip.h"
#include "bench/ProgramWindow.h"
// (Before X11's headers, whose macros clash with Qt's names.)
#include "tests/views/NumberedFrames.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace program_window {

// The middle of the film's pane, read back from the X server.
class PaneReader {
  public:
    PaneReader(const std::string& display, int x, int y, int width, int height)
        : x_(x), y_(y), width_(width), height_(height) {
        display_ = XOpenDisplay(display.c_str());
    }
    ~PaneReader() {
        if (display_) XCloseDisplay(display_);
    }
    PaneReader(const PaneReader&) = delete;
    PaneReader& operator=(const PaneReader&) = delete;
    bool ok() const { return display_ != nullptr; }

    std::vector<char> read() const {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_, y_, unsigned(width_),
                                  unsigned(height_), AllPlanes, ZPixmap);
        if (!image) return {};
        std::vector<char> bytes(image->data,
                                image->data + std::size_t(image->bytes_per_line) * height_);
        XDestroyImage(image);
        return bytes;
    }
    // Milliseconds until the pane differs from `shown`; negative past `limit`.
    double untilChanged(const std::vector<char>& shown, Clock::time_point since,
                        Clock::duration limit) const {
        while (Clock::now() - since < limit) {
            if (read() != shown) {
                return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
            }
            std::this_thread::sleep_for(2ms);
        }
        return -1;
    }
    // Waits until the pane has not changed for `still` (at most `limit`).
    void untilStill(Clock::duration still, Clock::duration limit) const {
        const auto began = Clock::now();
        std::vector<char> last = read();
        auto since = Clock::now();
        while (Clock::now() - began < limit && Clock::now() - since < still) {
            std::this_thread::sleep_for(20ms);
            std::vector<char> now = read();
            if (now != last) {
                last = std::move(now);
                since = Clock::now();
            }
        }
    }

  private:
    Display* display_ = nullptr;
    int x_, y_, width_, height_;
};

// The frame number a numbered camera clip (bench_clips::cameraClip with
// testing_support::grainyNumberedGraph()) shows in the film's pane, read from the screen: the
// picture's edges and its number band are found once on a picture (find()), then one line of the
// screen is read for each number. The band's columns are read at their middles, so the picture's
// scaling does not blur them.
class PaneNumbers {
  public:
    // The film's pane: `x`, `y`, `width`, `height` on the screen.
    PaneNumbers(const std::string& display, int x, int y, int width, int height)
        : x_(x), y_(y), width_(width), height_(height) {
        display_ = XOpenDisplay(display.c_str());
    }
    ~PaneNumbers() {
        if (display_) XCloseDisplay(display_);
    }
    PaneNumbers(const PaneNumbers&) = delete;
    PaneNumbers& operator=(const PaneNumbers&) = delete;

    // Finds the picture's edges and its band on the picture showing; false without one.
    bool find() {
        if (!display_) return false;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_, y_, unsigned(width_),
                                  unsigned(height_), AllPlanes, ZPixmap);
        if (!image) return false;
        const auto pixel = [image](int x, int y) { return XGetPixel(image, x, y) & 0xffffff; };
        const auto black = [&](int x, int y) { return pixel(x, y) == 0; };
        const auto pure = [&](int x, int y) { return level(pixel(x, y)) >= 0; };
        bool found = false;
        // The picture's sides: a line a fifth of the pane above its middle, from the middle out
        // to the black around the picture (a grainy picture is never black four pixels on end).
        const int probe = height_ / 2 - height_ / 5;
        const auto edge = [&](int step) {
            int x = width_ / 2;
            for (int run = 0; x + step >= 0 && x + step < width_ && run < 4; x += step) {
                run = black(x + step, probe) ? run + 1 : 0;
            }
            return x - 4 * step;
        };
        left_ = edge(-1);
        right_ = edge(1);
        if (right_ - left_ > 40) {
            // The band: the lines whose ten columns' middles are all pure black or white.
            int first = -1, last = -1;
            for (int y = 0; y < height_; ++y) {
                bool band = true;
                for (int bit = 0; bit < kBits && band; ++bit) band = pure(column(bit), y);
                if (band && first < 0) first = y;
                if (band) last = y;
                if (!band && first >= 0 && last - first >= 2) break;
                if (!band) first = -1;
            }
            if (first >= 0) {
                line_ = (first + last) / 2;
                found = true;
            }
        }
        XDestroyImage(image);
        return found;
    }

    // The number shown now; none when the band is not there (no picture, or found() not yet).
    std::optional<int> read() const {
        if (line_ < 0 || !display_) return std::nullopt;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_, y_ + line_,
                                  unsigned(width_), 1, AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        int value = 0;
        bool pure = true;
        for (int bit = 0; bit < kBits; ++bit) {
            const int bitLevel = level(XGetPixel(image, column(bit), 0));
            pure = pure && bitLevel >= 0;
            if (bitLevel == 1) value |= 1 << bit;
        }
        XDestroyImage(image);
        if (!pure) return std::nullopt;
        return value;
    }

  private:
    static constexpr int kBits = testing_support::kNumberBits;
    // 0 for a black pixel, 1 for a white one, -1 for any other (each channel within 24 of it).
    static int level(unsigned long p) {
        const int r = int(p >> 16 & 0xff), g = int(p >> 8 & 0xff), b = int(p & 0xff);
        if (r < 24 && g < 24 && b < 24) return 0;
        if (r > 231 && g > 231 && b > 231) return 1;
        return -1;
    }
    int column(int bit) const { return left_ + (2 * bit + 1) * (right_ - left_ + 1) / (2 * kBits); }

    Display* display_ = nullptr;
    int x_, y_, width_, height_;
    int left_ = 0, right_ = 0, line_ = -1;
};

// `film` looped to `seconds`, its streams copied unchanged, made once in the cache folder.
inline std::filesystem::path loopedFilm(const std::filesystem::path& film, double seconds) {
    const std::string name = film.stem().string() + "-looped-" + std::to_string(int(seconds)) +
                             "s" + film.extension().string();
    return bench_clips::madeOnce(
        name, {"-stream_loop", "-1", "-i", film.string(), "-map", "0:v", "-map", "0:a?", "-c",
               "copy", "-t", std::to_string(seconds)});
}

}  // namespace program_window
