#!/usr/bin/python3
"""Fits the Gaussian-mixture chord recogniser's model (Resources/modelParameters.json) to
the chroma frames of synthesised songs by expectation-maximisation.

  /usr/bin/python3 fit_chord_model_parameters.py FRAMES.tsv OUT.json [--components K]

FRAMES.tsv comes from ZOLTMusicInformationRetrievalWriteChordChromaFrames: per beat
interval the class (0 no chord, 1 maj, 2 min, 3 maj7, 4 min7, 5 7, 6 sus4, 7 sus2), the
root and 48 chroma values (4 streams of 12). Every frame is turned to root C (stream
values moved down by the root), then each class and stream gets a mixture of K full-
covariance Gaussians (fewer for a class with few frames), fitted by EM (scikit-learn,
covariances regularised by 1e-3, seed 0). The Viterbi model: log priors of the labels
from the classes' frequencies (the twelve roots alike), and log transitions that keep a
label with the frequency the songs keep one from beat to beat, any other label alike.

Run by hand (train_chord_models runs it); nothing in the build or the tests runs it.
"""
import argparse
import json

import numpy as np
from sklearn.mixture import GaussianMixture

CLASSES = 8
STREAMS = 4
LABELS = 1 + 12 * (CLASSES - 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("frames")
    parser.add_argument("out")
    parser.add_argument("--components", type=int, default=1)
    args = parser.parse_args()

    rows = np.loadtxt(args.frames, delimiter="\t", ndmin=2)
    classes, roots, chroma = rows[:, 0].astype(int), rows[:, 1].astype(int), rows[:, 2:]
    rotated = np.empty_like(chroma)
    for s in range(STREAMS):
        block = chroma[:, 12 * s:12 * s + 12]
        index = (np.arange(12)[None, :] + roots[:, None]) % 12
        rotated[:, 12 * s:12 * s + 12] = np.take_along_axis(block, index, axis=1)

    models = []
    for m in range(CLASSES):
        frames = rotated[classes == m]
        if len(frames) < 20:
            raise SystemExit("class %d has only %d frames" % (m, len(frames)))
        k = max(1, min(args.components, len(frames) // 150))
        streams = []
        for s in range(STREAMS):
            mixture = GaussianMixture(n_components=k, covariance_type="full", reg_covar=1e-3, random_state=0,
                                      max_iter=200).fit(frames[:, 12 * s:12 * s + 12])
            streams.append({"components": [{"mu": mixture.means_[c].tolist(), "sigma": mixture.covariances_[c].tolist()}
                                           for c in range(k)],
                            "weights": mixture.weights_.tolist(), "count": k})
        models.append({"streams": streams})
        print("class %d: %d frames, %d components" % (m, len(frames), k))

    share = np.bincount(classes, minlength=CLASSES) / len(classes)
    priors = np.empty(LABELS)
    priors[0] = np.log(share[0])
    for m in range(1, CLASSES):
        priors[1 + 12 * (m - 1):1 + 12 * m] = np.log(share[m] / 12)
    labels = np.where(classes == 0, 0, 1 + 12 * (classes - 1) + roots)
    stay = float(np.mean(labels[1:] == labels[:-1]))
    transitions = np.full((LABELS, LABELS), np.log((1 - stay) / (LABELS - 1)))
    np.fill_diagonal(transitions, np.log(stay))
    model = {"date": "fitted by EM to %d beat frames of synthesised songs, %d components, staying %.3f"
                     % (len(classes), args.components, stay),
             "models": models,
             "viterbi": {"priors": priors.tolist(), "transitions": transitions.tolist()}}
    with open(args.out, "w") as f:
        json.dump(model, f)


if __name__ == "__main__":
    main()
