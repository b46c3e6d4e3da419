"""Audio from MIDI through FluidSynth, and the mastering a recording gets on its way to a
listener: room reverb, bus compression, background noise, a limited band, a lower rate,
lossy encoding. Everything runs through sox and ffmpeg; every choice is in the song's
recipe, so that a render can be repeated byte for byte (sox runs in repeatable mode)."""

import os
import re
import subprocess
import wave

SOUNDFONTS = {
    "FluidR3": "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "TimGM6mb": "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "MuseScore": "/usr/share/sounds/sf3/MuseScore_General_Full.sf3",
}
FORMATS = ("wav", "flac", "mp3", "m4a", "aiff")


def run(command, text=True):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=text)
    if result.returncode != 0:
        error = result.stderr if text else result.stderr.decode(errors="replace")
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {error.strip()[-800:]}")
    return result


def synthesise(midi_path, soundfont, wav_path, gain=0.5):
    """Renders the MIDI file dry (FluidSynth's own reverb and chorus off) at 44.1 kHz."""
    font = SOUNDFONTS[soundfont]
    command = ["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", str(gain), "-r", "44100", "-F", wav_path]
    if font.endswith(".sf3"):
        # Decompresses only the samples the song plays: a whole sf3 takes seconds to load.
        command += ["-o", "synth.dynamic-sample-loading=1"]
    run(command + [font, midi_path])


def rms_db(path):
    """The RMS level of the loudest channel in dBFS (sox stats)."""
    text = run(["sox", path, "-n", "stats"]).stderr
    match = re.search(r"RMS lev dB\s+(-?[\d.inf]+)", text)
    return float(match.group(1)) if match and match.group(1) not in ("-inf", "inf") else -120.0


def frames_and_rate(wav_path):
    with wave.open(wav_path, "rb") as w:
        return w.getnframes(), w.getframerate()


def master(dry_wav, out_path, recipe, scratch):
    """Writes out_path (its extension names the format) from dry_wav through the recipe's
    mastering: {"trim": s, "band": [lo, hi], "reverb": [reverberance, room], "compress": 1,
    "noise": ["pink"|"brown", dB under the music], "rate": 22050, "bitrate": k}.
    Returns (duration in seconds of the 44.1 kHz master, sample rate of the file)."""
    chain = []
    if recipe.get("trim") or recipe.get("length"):
        chain += ["trim", f"{recipe.get('trim', 0):.6f}"] + ([f"{recipe['length']:.6f}"] if recipe.get("length") else [])
        if recipe.get("length"):
            chain += ["fade", "0", f"{recipe['length']:.6f}", "0.3"]
    if recipe.get("band"):
        low, high = recipe["band"]
        chain += ["sinc", f"{low}-{high}"]
    if recipe.get("reverb"):
        reverberance, room = recipe["reverb"]
        chain += ["reverb", str(reverberance), "50", str(room), "100", "10", "-4"]
    if recipe.get("compress"):
        chain += ["compand", "0.005,0.15", "6:-40,-40,-25,-18,-10,-8,0,-4", "-2", "-90", "0.05"]
    chain += ["gain", "-n", "-1"]
    music = os.path.join(scratch, "music.wav")
    run(["sox", "-R", dry_wav, "-b", "16", music] + chain)
    frames, _ = frames_and_rate(music)
    duration = frames / 44100.0
    mixed = music
    if recipe.get("noise"):
        colour, under = recipe["noise"]
        noise = os.path.join(scratch, "noise.wav")
        run(["sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", noise, "synth", f"{duration:.6f}",
             f"{colour}noise", "gain", "-n", "-1"])
        level = rms_db(music) - under - rms_db(noise)
        mixed = os.path.join(scratch, "mixed.wav")
        run(["sox", "-R", "-m", music, "-v", f"{10 ** (level / 20):.6f}", noise, "-b", "16", mixed,
             "gain", "-n", "-1"])
    rate = recipe.get("rate", 44100)
    final = mixed
    if rate != 44100:
        final = os.path.join(scratch, "rate.wav")
        run(["sox", "-R", mixed, "-b", "16", final, "rate", "-v", str(rate)])
    encode(final, out_path, recipe.get("bitrate"))
    return duration, rate


def encode(wav_path, out_path, bitrate=None):
    """WAV, FLAC and AIFF through sox; MP3 (LAME) and M4A (AAC) through ffmpeg, without
    metadata that would name the time of the render."""
    extension = os.path.splitext(out_path)[1][1:]
    if extension in ("wav", "flac", "aiff"):
        run(["sox", "-R", wav_path, out_path])
    elif extension in ("mp3", "m4a"):
        codec = ["-c:a", "libmp3lame", "-b:a", f"{bitrate or 160}k"] if extension == "mp3" else \
                ["-c:a", "aac", "-b:a", f"{bitrate or 160}k"]
        run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav_path, "-map_metadata", "-1",
             "-fflags", "+bitexact", "-flags:a", "+bitexact", *codec, out_path])
    else:
        raise ValueError(f"unknown format {extension}")


def write_wav(path, samples, rate=44100):
    """Writes int16 stereo samples (a numpy array of shape (frames, 2))."""
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.astype("<i2").tobytes())
