// The page's sound card: plays the PC's frames (48 kHz mono 16-bit, as the
// mixer made them) in the order they came, each once, at the page's volume
// through the window's soft limit. It reports how many it has played about
// every 10 ms: the page keeps the show's timeline on that count, as the
// desktop keeps it on its sound card's.
//
// When it runs dry it plays silence and counts the gap; the frames that come
// later play whole after it: a gap delays the sound, it never cuts into it.

// The mixer's output curve (pc::audio::Mixer::limit): linear up to 31,000,
// then bent smoothly towards 32,766, which it never reaches.
const LINEAR_LIMIT = 31000;
const OUTPUT_LIMIT = 32766;
function limit(v) {
  const a = Math.abs(v);
  if (a <= LINEAR_LIMIT) return v;
  const room = OUTPUT_LIMIT - LINEAR_LIMIT;
  const bent = LINEAR_LIMIT + room * Math.tanh((a - LINEAR_LIMIT) / room);
  return v < 0 ? -bent : bent;
}

const REPORT_FRAMES = 480;

class KelvraSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.queue = [];
    this.head = 0;  // frames of queue[0] already played
    this.played = 0;
    this.sinceReport = 0;
    this.underruns = 0;
    this.gaps = 0;
    this.inGap = false;
    this.ended = false;
    this.gain = 1;
    // For the page's tests: every frame handed over, kept to be given back.
    this.keep = options.processorOptions && options.processorOptions.keep ? [] : null;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.frames) {
        // A show's sound after the last one's end.
        this.ended = false;
        this.queue.push(m.frames);
        if (this.keep) this.keep.push(m.frames.slice());
      }
      if (m.gain !== undefined) this.gain = m.gain;
      if (m.ended) this.ended = true;
      if (m.giveKept && this.keep) {
        const total = this.keep.reduce((n, c) => n + c.length, 0);
        const all = new Int16Array(total);
        let at = 0;
        for (const c of this.keep) {
          all.set(c, at);
          at += c.length;
        }
        this.port.postMessage({ kept: all }, [all.buffer]);
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.queue.length > 0) {
      const chunk = this.queue[0];
      const n = Math.min(out.length - i, chunk.length - this.head);
      if (this.gain === 1) {
        for (let k = 0; k < n; k++) out[i + k] = chunk[this.head + k] / 32768;
      } else {
        for (let k = 0; k < n; k++) out[i + k] = limit(chunk[this.head + k] * this.gain) / 32768;
      }
      i += n;
      this.head += n;
      if (this.head === chunk.length) {
        this.queue.shift();
        this.head = 0;
      }
    }
    const took = i;
    if (i < out.length) {
      out.fill(0, i);
      // Silence before the first frame, or after the last, is no gap.
      if (this.played > 0 && !this.ended) {
        this.underruns += out.length - i;
        if (!this.inGap) this.gaps++;
        this.inGap = true;
      }
    } else {
      this.inGap = false;
    }
    for (let c = 1; c < outputs[0].length; c++) outputs[0][c].set(out);
    this.played += took;
    this.sinceReport += out.length;
    if (this.sinceReport >= REPORT_FRAMES) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, underruns: this.underruns, gaps: this.gaps });
    }
    return true;
  }
}

registerProcessor('kelvra-sound', KelvraSound);
