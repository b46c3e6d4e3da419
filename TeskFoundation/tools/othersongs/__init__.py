"""Songs of other makes than the corpus generator, with truth read from the MIDI they are
rendered from: chord charts over mma's groove library, folk tunes through abc2midi, and
the small cases a beat, bar and key analysis has to get right (make_other_songs.py)."""
