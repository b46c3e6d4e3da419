# Prints, as one line of JSON per file named, what mido reads in a MIDI file: the
# file type and resolution, every track's messages with absolute ticks, and every
# note with its start and end in ticks and in seconds under the file's tempo map.
import json
import sys

import mido


def describe(path):
    f = mido.MidiFile(path)

    tracks = []
    tempo_changes = []  # (tick, microseconds per quarter)
    for index, track in enumerate(f.tracks):
        tick = 0
        messages = []
        for message in track:
            tick += message.time
            fields = {"tick": tick, "type": message.type}
            for name in ("name", "key", "numerator", "denominator", "clocks_per_click",
                         "notated_32nd_notes_per_beat", "tempo", "channel", "program", "note", "velocity"):
                if hasattr(message, name):
                    fields[name] = getattr(message, name)
            messages.append(fields)
            if message.type == "set_tempo":
                tempo_changes.append((tick, message.tempo))
        tracks.append(messages)

    tempo_changes.sort(key=lambda change: change[0])

    def seconds(tick):
        total, last_tick, tempo = 0.0, 0, 500000
        for change_tick, change_tempo in tempo_changes:
            if change_tick >= tick:
                break
            total += mido.tick2second(change_tick - last_tick, f.ticks_per_beat, tempo)
            last_tick, tempo = change_tick, change_tempo
        return total + mido.tick2second(tick - last_tick, f.ticks_per_beat, tempo)

    notes = []
    for index, messages in enumerate(tracks):
        sounding = {}
        for m in messages:
            if m["type"] == "note_on" and m["velocity"] > 0:
                sounding[(m["channel"], m["note"])] = m
            elif m["type"] == "note_off" or (m["type"] == "note_on" and m["velocity"] == 0):
                start = sounding.pop((m["channel"], m["note"]))
                notes.append({"track": index, "channel": m["channel"], "note": m["note"],
                              "velocity": start["velocity"], "release": m["velocity"],
                              "startTick": start["tick"], "endTick": m["tick"],
                              "start": seconds(start["tick"]), "end": seconds(m["tick"])})

    return {"type": f.type, "ticksPerBeat": f.ticks_per_beat, "tracks": tracks, "notes": notes}


for path in sys.argv[1:]:
    print(json.dumps(describe(path)))
