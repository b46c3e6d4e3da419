// The essentia.js peer: beats and tempo (RhythmExtractor2013, multifeature) and the key
// (KeyExtractor) of one recording, decoded beforehand to 44.1 kHz mono 32-bit floats.
//
//   node essentia_peer.js MODULES AUDIO.f32 OUT_DIR
//
// MODULES is the node_modules folder essentia.js 0.1.3 was installed into (measure_analyses.py
// installs it with npm into a cache folder outside the repository). Writes OUT_DIR/beats.txt,
// tempo.txt and key.txt in the corpus scorer's layout.
"use strict";
const fs = require("fs");
const path = require("path");

const [modules, audioPath, outDir] = process.argv.slice(2);
const { Essentia, EssentiaWASM } = require(path.join(modules, "essentia.js"));
const essentia = new Essentia(EssentiaWASM);

const bytes = fs.readFileSync(audioPath);
const samples = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
const signal = essentia.arrayToVector(samples);

const rhythm = essentia.RhythmExtractor2013(signal, 208, "multifeature", 40);
const beats = essentia.vectorToArray(rhythm.ticks);
const key = essentia.KeyExtractor(signal);

fs.mkdirSync(outDir, { recursive: true });
fs.writeFileSync(path.join(outDir, "beats.txt"), Array.from(beats, (t) => t.toFixed(6)).join("\n") + "\n");
fs.writeFileSync(path.join(outDir, "tempo.txt"), rhythm.bpm.toFixed(3) + "\n");
fs.writeFileSync(path.join(outDir, "key.txt"), `${key.key} ${key.scale}\n`);
