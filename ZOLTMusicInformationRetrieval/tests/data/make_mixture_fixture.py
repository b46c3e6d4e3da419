#!/usr/bin/python3
"""Writes mixture_fixture.txt: Gaussian mixtures, points, and scikit-learn's log-densities.

Run once with /usr/bin/python3 (numpy, python3-sklearn); the output is committed. Each
mixture has full covariances (A A' + d I), Dirichlet weights (some 0), and points near
its components and far from all of them, where every component's density underflows.
Values are written with 17 significant digits so they read back exactly.

  mixture DIMENSION COMPONENTS
  weights w ...
  mean m ...                 (one line per component)
  covariance c ...           (one line per component, row-major)
  point x ...                (then) score s
  end
"""
import numpy as np
from sklearn.mixture import GaussianMixture
from sklearn.mixture._gaussian_mixture import _compute_precision_cholesky

rng = np.random.default_rng(20260518)


def numbers(values):
    return " ".join(repr(float(v)) for v in np.atleast_1d(values).ravel())


lines = []
for dimension, components in ((1, 1), (3, 2), (12, 1), (12, 4), (12, 6), (5, 3)):
    weights = rng.dirichlet(np.ones(components))
    if components >= 4:
        weights[1] = 0.0
        weights /= weights.sum()
    means = rng.uniform(-1.0, 1.0, (components, dimension))
    covariances = []
    for _ in range(components):
        a = rng.normal(0.0, 0.3, (dimension, dimension))
        covariances.append(a @ a.T + rng.uniform(0.01, 0.2) * np.eye(dimension))
    covariances = np.array(covariances)

    model = GaussianMixture(n_components=components, covariance_type="full")
    model.weights_ = weights
    model.means_ = means
    model.covariances_ = covariances
    model.precisions_cholesky_ = _compute_precision_cholesky(covariances, "full")

    points = [means[k] + rng.normal(0.0, 0.2, dimension) for k in range(components)]
    points += [rng.uniform(-2.0, 2.0, dimension) for _ in range(3)]
    points += [np.full(dimension, 40.0), rng.uniform(-60.0, 60.0, dimension)]
    points = np.array(points)
    scores = model.score_samples(points)

    lines.append(f"mixture {dimension} {components}")
    lines.append("weights " + numbers(weights))
    for k in range(components):
        lines.append("mean " + numbers(means[k]))
    for k in range(components):
        lines.append("covariance " + numbers(covariances[k]))
    for x, s in zip(points, scores):
        lines.append("point " + numbers(x))
        lines.append("score " + numbers(s))
    lines.append("end")

with open("mixture_fixture.txt", "w") as out:
    out.write("\n".join(lines) + "\n")
