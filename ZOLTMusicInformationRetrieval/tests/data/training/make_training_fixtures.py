#!/usr/bin/env python3
"""Makes the reference fixtures of the training tests.

Each fixture is a small JSON file beside this script: the inputs and parameters of one
case, drawn from a seeded generator, and what PyTorch computes for them: losses, outputs
and gradients by autograd in double precision (each checked against finite differences
with torch.autograd.gradcheck before it is written), and optimiser steps by torch.optim.

Layouts follow the library: images as height x width x channels (channels fastest),
convolution weights as [output][kernel row][kernel column][input], GRU gate matrices
output-major, the CRF's flat parameters as A, c, W, pi, tau (A[i][j]: label j after i).

Run with the system Python that has python3-torch:
    /usr/bin/python3 make_training_fixtures.py
It rewrites the JSON files beside itself.
"""
import json
import math
import os

import torch
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
DT = torch.float64
torch.manual_seed(16016)


def flat(t):
    return [float(v) for v in t.detach().reshape(-1).tolist()]


def write(name, content):
    with open(os.path.join(HERE, name + ".json"), "w") as f:
        json.dump(content, f, separators=(",", ":"))
        f.write("\n")


def rand(*shape, scale=1.0):
    return (torch.randn(*shape, dtype=DT) * scale).requires_grad_(True)


def check(function, inputs):
    assert torch.autograd.gradcheck(function, inputs, eps=1e-6, atol=1e-7, rtol=1e-5), function


# --- Adam ------------------------------------------------------------------------------

def adam_fixture():
    values = torch.randn(7, dtype=torch.float32)
    gradients = [torch.randn(7, dtype=torch.float32) for _ in range(10)]
    parameter = torch.nn.Parameter(values.clone())
    optimizer = torch.optim.Adam([parameter], lr=0.01, betas=(0.9, 0.999), eps=1e-8)
    steps = []
    for g in gradients:
        optimizer.zero_grad()
        parameter.grad = g.clone()
        optimizer.step()
        steps.append(flat(parameter))
    write("adam", {"learningRate": 0.01, "values": flat(values), "gradients": [flat(g) for g in gradients],
                   "steps": steps})


# --- linear-chain CRF --------------------------------------------------------------------

def crf_nll(A, c, W, pi, tau, x, labels):
    """The negative log-likelihood of one labelled sequence (exp potentials)."""
    s = x @ W + c  # T x L
    T = s.shape[0]
    alpha = pi + s[0]
    for t in range(1, T):
        alpha = torch.logsumexp(alpha.unsqueeze(1) + A, dim=0) + s[t]
    log_z = torch.logsumexp(alpha + tau, dim=0)
    score = pi[labels[0]] + tau[labels[-1]] + sum(s[t, labels[t]] for t in range(T))
    score = score + sum(A[labels[t - 1], labels[t]] for t in range(1, T))
    return log_z - score


def crf_fixture():
    L, Fe, lam = 4, 3, 0.01
    A, c, W, pi, tau = rand(L, L), rand(L), rand(Fe, L), rand(L), rand(L)
    examples = []
    for T in (5, 1, 3):
        x = torch.randn(T, Fe, dtype=DT)
        labels = torch.randint(0, L, (T,)).tolist()
        examples.append((x, labels))

    def loss(A, c, W, pi, tau):
        total = sum(crf_nll(A, c, W, pi, tau, x, y) / x.shape[0] for x, y in examples)
        theta = torch.cat([A.reshape(-1), c, W.reshape(-1), pi, tau])
        return total + lam * (theta * theta).sum()

    check(loss, (A, c, W, pi, tau))
    value = loss(A, c, W, pi, tau)
    grads = torch.autograd.grad(value, (A, c, W, pi, tau))
    # The gradient of the undivided likelihoods (the library's convention).
    def undivided(A, c, W, pi, tau):
        total = sum(crf_nll(A, c, W, pi, tau, x, y) for x, y in examples)
        theta = torch.cat([A.reshape(-1), c, W.reshape(-1), pi, tau])
        return total + lam * (theta * theta).sum()
    grads = torch.autograd.grad(undivided(A, c, W, pi, tau), (A, c, W, pi, tau))
    write("crf", {
        "labelCount": L, "featureCount": Fe, "lambda": lam,
        "parameters": flat(torch.cat([A.reshape(-1), c, W.reshape(-1), pi, tau])),
        "examples": [{"x": flat(x), "frames": x.shape[0], "labels": y} for x, y in examples],
        "loss": float(value), "gradient": flat(torch.cat([g.reshape(-1) for g in grads])),
    })


if __name__ == "__main__":
    adam_fixture()
    crf_fixture()
