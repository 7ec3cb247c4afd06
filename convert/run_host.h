#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image/picture.h"

namespace glyphcast {

// What a conversion run asks of whoever started it. The window answers from its controls
// at the moment of asking (a pitch typed during a run applies to the next glyphs), the
// converter from its command line. Progress and polls come once per cell, so hosts keep
// them cheap: the window polls the platform only every few milliseconds.
// The reason a run fails with when its host asked it to stop.
inline constexpr char kRunStopped[] = "cancelled";

class RunHost {
  public:
    virtual ~RunHost() = default;

    virtual int32_t FontSize() = 0;          // numeric value of the font size setting
    virtual std::string FontSizeText() = 0;  // its text as typed, for the HTML header
    virtual int32_t PitchX() = 0;            // horizontal glyph pitch, read per cell
    virtual int32_t PitchY() = 0;            // vertical glyph pitch, read per row
    virtual std::string FixedChar() = 0;     // mode 3 character, UTF-8, may be empty
    virtual int32_t ScreenDpi() = 0;         // vertical dots per inch for the glyph font

    virtual void Status(const std::string& line) = 0;
    virtual void ProgressRange(int32_t maximum) = 0;
    virtual void Progress(int32_t position) = 0;
    virtual void Poll() = 0;
    // For stages that work in coarse steps of a millisecond or more (an encoder between rows or
    // blocks): polls when the host's interval is due, without the per-cell counting Poll() may
    // do. Events taken here are treated exactly as those taken by Poll().
    virtual void PollAfterStep() { Poll(); }
    // Runs a stage that cannot poll, decoding and rescaling the picture, and returns once it is
    // done. The window runs it on a helper thread and keeps taking events meanwhile, which
    // count as taken during the run; by default it simply runs here. The stage must not call
    // the host.
    virtual void RunUnpolled(const std::function<void()>& stage) { stage(); }
    // Whether whoever started the run has asked to stop it. A character pass stops at the end
    // of the row it is in, and the run then fails with kRunStopped and replaces no output.
    virtual bool StopRequested() { return false; }
    // The picture being converted loaded with damaged data (it converts as far as its data
    // goes); called once per run, after the load, when it was.
    virtual void PictureDamaged(const LoadDamage& /*damage*/) {}
};

}  // namespace glyphcast
