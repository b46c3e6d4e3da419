"""The truth of a rendered MIDI file: seconds of its ticks through its own tempo map, and
the beat grid of its bars in the counted beat of each meter (the dotted quarter in 6/8,
9/8 and 12/8, as a musician taps it)."""

import bisect
import statistics

import mido


def timed_events(midi):
    """(tick, event) of every event of every track, each track's ticks counted from 0."""
    for track in midi.tracks:
        tick = 0
        for event in track:
            tick += event.time
            yield tick, event


class TempoMap:
    """Ticks to seconds through every set_tempo event of every track."""

    def __init__(self, midi):
        self.resolution = midi.ticks_per_beat
        changes = {tick: event.tempo for tick, event in timed_events(midi) if event.type == "set_tempo"}
        if 0 not in changes:
            changes[0] = 500000
        self.ticks = sorted(changes)
        self.tempi = [changes[t] for t in self.ticks]
        self.seconds = [0.0]
        for i in range(1, len(self.ticks)):
            span = self.ticks[i] - self.ticks[i - 1]
            self.seconds.append(self.seconds[-1] + span * self.tempi[i - 1] / 1e6 / self.resolution)

    def __call__(self, tick):
        i = bisect.bisect_right(self.ticks, tick) - 1
        return self.seconds[i] + (tick - self.ticks[i]) * self.tempi[i] / 1e6 / self.resolution


def time_signatures(midi):
    """[(tick, numerator, denominator)] in order; 4/4 from the start where none is given."""
    found = {tick: (event.numerator, event.denominator) for tick, event in timed_events(midi)
             if event.type == "time_signature"}
    found.setdefault(0, (4, 4))
    return [(t, *found[t]) for t in sorted(found)]


def notes(midi, channel=None):
    """[(tick, note, channel)] of every sounding note-on."""
    return sorted((tick, event.note, event.channel) for tick, event in timed_events(midi)
                  if event.type == "note_on" and event.velocity > 0 and (channel is None or event.channel == channel))


def last_sound_tick(midi):
    """The tick of the last note-off (or of the last note-on where none follows)."""
    return max((tick for tick, event in timed_events(midi) if event.type in ("note_on", "note_off")), default=0)


def counted_beats(numerator, denominator):
    """Beats a musician counts in a bar of this meter: the dotted quarter in compound
    meters (6/8 two, 9/8 three, 12/8 four; 3/8 one), the written beat elsewhere."""
    if denominator == 8 and numerator % 3 == 0:
        return numerator // 3
    return numerator


def beat_grid(bars, tick_seconds, end_tick, offset=0.0):
    """Beats, downbeats and positions of bars given as [(start tick, stop tick, counted
    beats, ticks a beat)]: a bar cut short (an ending, a split bar) keeps the beats that
    fall inside it. No beat at or past end_tick; times less offset."""
    beats, downbeats, positions = [], [], []
    for start, stop, count, step in bars:
        for j in range(count):
            tick = start + j * step
            if tick >= stop - 1e-6 or tick >= end_tick:
                break
            t = round(tick_seconds(tick) - offset, 6)
            beats.append(t)
            positions.append(j + 1)
            if j == 0:
                downbeats.append(t)
    return beats, downbeats, positions


def median_tempo(beats):
    """The median of the inter-beat tempi (BPM)."""
    gaps = [b - a for a, b in zip(beats, beats[1:]) if b > a]
    return round(60.0 / statistics.median(gaps), 4) if gaps else None


def read(path):
    # abc2midi writes a note transposed below the keyboard as a byte over 127; only the
    # timing is read here.
    return mido.MidiFile(path, clip=True)
