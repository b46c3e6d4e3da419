"""Chord charts of our own, written as mma songs: a key (major or minor), common
progressions in sections, a chord a bar or half a bar, some changes anticipated by an
eighth, some songs with a pickup; the chart's own key and chords are the truth mma's
MIDI is then checked against."""

SHARP_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FLAT_NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
# Keys spelt with flats: F Bb Eb Ab Db Gb major, D G C F Bb Eb minor.
FLAT_MAJOR = {5, 10, 3, 8, 1, 6}
FLAT_MINOR = {2, 7, 0, 5, 10, 3}

MAJOR_STEPS = [0, 2, 4, 5, 7, 9, 11]
MINOR_STEPS = [0, 2, 3, 5, 7, 8, 10]
MAJOR_QUALITIES = ["maj", "min", "min", "maj", "maj", "min", "dim"]
# Harmonic minor's dominant: the fifth degree is major.
MINOR_QUALITIES = ["min", "dim", "maj", "min", "maj", "maj", "maj"]

MAJOR_PROGRESSIONS = [[1, 5, 6, 4], [1, 4, 5, 1], [1, 6, 4, 5], [2, 5, 1, 1], [1, 4, 1, 5], [6, 4, 1, 5],
                      [1, 5, 4, 4], [4, 1, 5, 6], [1, 3, 4, 5], [1, 1, 4, 5]]
MINOR_PROGRESSIONS = [[1, 6, 3, 7], [1, 4, 5, 1], [1, 7, 6, 5], [1, 4, 7, 3], [1, 6, 7, 1], [2, 5, 1, 1],
                      [1, 4, 1, 5], [1, 3, 6, 5]]
BLUES = [1, 1, 1, 1, 4, 4, 1, 1, 5, 4, 1, 5]

# mir_eval label quality -> mma chord suffix.
MMA_SUFFIX = {"maj": "", "min": "m", "7": "7", "maj7": "M7", "min7": "m7", "dim": "dim", "hdim7": "m7b5"}

JAZZY = ("jazz", "swing", "bossa", "ballad", "bebop", "bigband", "evans", "foxtrot", "showtune", "broadway")


def key_name(tonic, minor):
    names = FLAT_NAMES if tonic in (FLAT_MINOR if minor else FLAT_MAJOR) else SHARP_NAMES
    return names, f"{names[tonic]} {'minor' if minor else 'major'}"


def degree_chord(degree, tonic, minor, seventh, dominant_seventh):
    """(root pitch class, mir_eval quality) of a scale degree (1-7)."""
    steps, qualities = (MINOR_STEPS, MINOR_QUALITIES) if minor else (MAJOR_STEPS, MAJOR_QUALITIES)
    root = (tonic + steps[degree - 1]) % 12
    quality = qualities[degree - 1]
    if degree == 5 and dominant_seventh:
        quality = "7"
    elif seventh:
        quality = {"maj": "maj7" if degree != 5 else "7", "min": "min7", "dim": "hdim7"}.get(quality, quality)
    return root, quality


def halves(groove):
    """Where in a bar (mma beat, 1-based) a second chord can fall: half the bar in counted
    beats, where the meter has a half (none in 3/4 and 9/8; 5/4 splits 3+2)."""
    counted = groove["quarters"] / groove["beat"]
    if groove["meter"] == "5/4":
        return 4.0
    if counted % 2 == 0:
        return 1 + groove["quarters"] / 2
    return None


def eighth(groove):
    """An eighth note in mma beats: half a simple beat, a third of a compound one."""
    return groove["beat"] / (3 if groove["meter"] in ("6/8", "12/8") else 2)


def make_chart(rng, groove, bars_wanted):
    """The chords of a song: [(bar, beat, root, quality)] (bar 0-based, beat in mma beats,
    1-based) and its key."""
    minor = rng.random() < 0.4
    tonic = rng.randrange(12)
    blues = not minor and "blues" in groove["file"] and groove["meter"] in ("4/4", "12/8") and rng.random() < 0.7
    jazzy = any(word in groove["file"] for word in JAZZY)
    sevenths = rng.random() < (0.5 if jazzy else 0.15)
    dominant_sevenths = blues or rng.random() < 0.5
    half = halves(groove)
    per_half = half is not None and not blues and rng.random() < 0.4
    pool = MINOR_PROGRESSIONS if minor else MAJOR_PROGRESSIONS
    a, b = rng.sample(pool, 2)
    form = rng.choice(["AABA", "ABAB", "AABB"])
    degrees = []
    while len(degrees) < bars_wanted * (2 if per_half else 1):
        if blues:
            degrees += BLUES
        else:
            for section in form:
                progression = a if section == "A" else b
                degrees += progression * (1 if per_half else 2)
    slots = bars_wanted * (2 if per_half else 1)
    degrees = degrees[:slots - 1] + [1]
    chords = []
    for i, degree in enumerate(degrees):
        bar, second = divmod(i, 2) if per_half else (i, 0)
        beat = half if second else 1.0
        root, quality = degree_chord(degree, tonic, minor, sevenths and rng.random() < 0.6,
                                     dominant_sevenths or blues)
        if blues:
            quality = "7"
        chords.append([bar, beat, root, quality])
    return chords, tonic, minor


def anticipate(rng, chords, groove, share):
    """Moves about `share` of the changes that fall on a bar line an eighth earlier, into
    the bar before: the chord is struck before the bar and held over it."""
    out = []
    step = eighth(groove)
    for i, (bar, beat, root, quality) in enumerate(chords):
        previous = out[-1] if out else None
        changes = previous is not None and (previous[2], previous[3]) != (root, quality)
        if beat == 1.0 and bar > 0 and changes and rng.random() < share:
            out.append([bar - 1, 1 + groove["quarters"] - step, root, quality])
        out.append([bar, beat, root, quality])
    return out


def mma_text(groove, second_groove, tempo_quarters, seed, chords, names, bars, pickup, solo_voice,
             drums_only=False, b_bars=()):
    """The mma song: one bar line a bar, chords placed with '@' at their beats."""
    lines = [f"RndSeed {seed}", f"Tempo {tempo_quarters:.4f}", f"Groove {groove['name']}"]
    if pickup:
        lines += ["Begin Solo", f"  Voice {solo_voice}", "  Octave 5", "  Volume f", "  Articulate 90", "End"]
    by_bar = {}
    for bar, beat, root, quality in chords:
        by_bar.setdefault(bar, []).append((beat, names[root] + MMA_SUFFIX[quality]))
    current = groove["name"]
    for bar in range(bars):
        wanted = second_groove["name"] if second_groove and bar in b_bars else groove["name"]
        if wanted != current:
            lines.append(f"Groove {wanted}")
            current = wanted
        if bar == 0 and pickup:
            lines.append(f"{bar + 1} z! {{{pickup}}}")
            continue
        if drums_only:
            lines.append(f"{bar + 1} z")
            continue
        entries = by_bar.get(bar)
        cells = []
        for beat, name in sorted(entries):
            cells.append(name if beat == 1.0 else f"{name}@{beat:g}")
        lines.append(f"{bar + 1} " + " ".join(cells))
    return "\n".join(lines) + "\n"


def pickup_riff(groove, counted_beats, tonic, minor, rng):
    """A lead-in on the bar's last counted beats: rests, then notes rising to the tonic's
    neighbour; mma's tick lengths so that any meter's beat divides evenly."""
    ticks_beat = int(round(groove["beat"] * 192))
    bar_ticks = int(round(groove["quarters"] * 192))
    division = 3 if groove["meter"] in ("6/8", "12/8") else 2
    note_ticks = ticks_beat // division
    steps = MINOR_STEPS if minor else MAJOR_STEPS
    count = counted_beats * division
    degrees = [(4 + i) % 7 for i in range(count)]  # from the fifth upward
    names = []
    for d in degrees:
        pc = (tonic + steps[d]) % 12
        names.append(SHARP_NAMES[pc].lower().replace("#", "#"))
    rest = bar_ticks - count * note_ticks
    riff = [f"{rest}t r"] + [f"{note_ticks}t {n}" for n in names]
    return "; ".join(riff) + ";"
