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


# --- image layers ----------------------------------------------------------------------

def nhwc(x):
    """N x C x H x W to a list of images, each height x width x channels, flattened."""
    return [flat(image.permute(1, 2, 0)) for image in x]


def conv_weights_flat(w):
    return flat(w.permute(0, 2, 3, 1))  # [o][ky][kx][i]


def same_padding(size, kernel):
    total = kernel - 1
    before = total - total // 2
    return before, total - before


def conv_case(name, n, i, o, h, w, kh, kw, padding):
    x, weight, bias = rand(n, i, h, w), rand(o, i, kh, kw, scale=0.5), rand(o, scale=0.5)

    def forward(x, weight, bias):
        if padding == "same":
            top, bottom = same_padding(h, kh)
            left, right = same_padding(w, kw)
            x = F.pad(x, (left, right, top, bottom))
        return F.conv2d(x, weight, bias)

    check(forward, (x, weight, bias))
    y = forward(x, weight, bias)
    grad_y = torch.randn_like(y)
    gx, gw, gb = torch.autograd.grad(y, (x, weight, bias), grad_y)
    return name, {
        "images": n, "inputShape": [h, w, i], "kernel": [kh, kw], "outputs": o, "padding": padding,
        "input": nhwc(x), "weights": conv_weights_flat(weight), "biases": flat(bias),
        "outputShape": list(y.shape[2:]) + [o], "output": nhwc(y), "gradientOutput": nhwc(grad_y),
        "gradientInput": nhwc(gx), "gradientWeights": conv_weights_flat(gw), "gradientBiases": flat(gb),
    }


def batch_norm_case(n, c, h, w, eps=0.001):
    x = rand(n, c, h, w, scale=2.0)
    with torch.no_grad():
        x += torch.arange(c, dtype=DT).reshape(1, c, 1, 1)
    gamma, beta = rand(c, scale=0.5), rand(c, scale=0.5)
    with torch.no_grad():
        gamma += 1

    def forward(x, gamma, beta):
        mean = x.mean(dim=(0, 2, 3), keepdim=True)
        var = x.var(dim=(0, 2, 3), unbiased=False, keepdim=True)
        return (x - mean) / torch.sqrt(var + eps) * gamma.reshape(1, c, 1, 1) + beta.reshape(1, c, 1, 1)

    check(forward, (x, gamma, beta))
    y = forward(x, gamma, beta)
    grad_y = torch.randn_like(y)
    gx, gg, gb = torch.autograd.grad(y, (x, gamma, beta), grad_y)
    return "batch_norm", {
        "images": n, "inputShape": [h, w, c], "input": nhwc(x), "gamma": flat(gamma), "beta": flat(beta),
        "batchMean": flat(x.mean(dim=(0, 2, 3))), "batchVariance": flat(x.var(dim=(0, 2, 3), unbiased=False)),
        "output": nhwc(y), "gradientOutput": nhwc(grad_y), "gradientInput": nhwc(gx),
        "gradientGamma": flat(gg), "gradientBeta": flat(gb),
    }


def pooling_case(name, kind, n, c, h, w, kh, kw, sy, sx):
    x = rand(n, c, h, w)

    def forward(x):
        if kind == "max":
            return F.max_pool2d(x, (kh, kw), (sy, sx))
        return F.avg_pool2d(x, (kh, kw), (sy, sx))

    check(forward, (x,))
    y = forward(x)
    grad_y = torch.randn_like(y)
    (gx,) = torch.autograd.grad(y, (x,), grad_y)
    return name, {
        "images": n, "inputShape": [h, w, c], "kernel": [kh, kw], "stride": [sy, sx], "input": nhwc(x),
        "outputShape": list(y.shape[2:]) + [c], "output": nhwc(y), "gradientOutput": nhwc(grad_y),
        "gradientInput": nhwc(gx),
    }


def loss_case(name, kind, n, h, c, smoothing, reduction, weight, class_weights):
    """Losses of images 1 wide and h high with c channels; each image its own loss."""
    x = rand(n, c, h, 1, scale=2.0)
    if kind == "softmax":
        labels = F.one_hot(torch.randint(0, c, (n, h)), c).to(DT).permute(0, 2, 1).unsqueeze(3)
    else:
        labels = (torch.rand(n, c, h, 1, dtype=DT) > 0.5).to(DT)
    weights = torch.rand(n, c if class_weights else 1, h, 1, dtype=DT) + 0.5

    def forward(x):
        if kind == "softmax":
            target = labels * (1 - smoothing) + smoothing / c
            values = -(weights * target * F.log_softmax(x, dim=1)).sum(dim=1)  # n x h x 1
            count = h
        else:
            target = labels * (1 - smoothing) + smoothing / 2
            values = weights * (x.clamp(min=0) - x * target + torch.log1p(torch.exp(-x.abs())))
            count = h * c
        per_image = values.reshape(n, -1).sum(dim=1) * weight
        if reduction == "mean":
            per_image = per_image / count
        return per_image

    check(forward, (x,))
    losses = forward(x)
    (gx,) = torch.autograd.grad(losses.sum(), (x,))
    return name, {
        "kind": kind, "images": n, "inputShape": [h, 1, c], "labelSmoothing": smoothing, "reduction": reduction,
        "weight": weight, "input": nhwc(x), "labels": nhwc(labels), "weights": nhwc(weights),
        "losses": flat(losses), "gradientInput": nhwc(gx),
    }


# --- bidirectional GRU ------------------------------------------------------------------

GATES = ["inputGateInput", "inputGateRecurrent", "recurrentGateInput", "recurrentGateRecurrent",
         "outputGateInput", "outputGateRecurrent"]


def gru_direction(x, params, reverse):
    """The cell of the library (reset gate before the candidate's recurrent product)."""
    Wz, bz1, Uz, bz2, Wr, br1, Ur, br2, Wc, bc1, Uc, bc2 = params
    batch, steps, _ = x.shape
    h = torch.zeros(batch, Uz.shape[0], dtype=DT)
    outputs = [None] * steps
    for t in (reversed(range(steps)) if reverse else range(steps)):
        z = torch.sigmoid(x[:, t] @ Wz.T + bz1 + h @ Uz.T + bz2)
        r = torch.sigmoid(x[:, t] @ Wr.T + br1 + h @ Ur.T + br2)
        c = torch.tanh(x[:, t] @ Wc.T + bc1 + (r * h) @ Uc.T + bc2)
        h = z * h + (1 - z) * c
        outputs[t] = h
    return torch.stack(outputs, dim=1)


def gru_fixture():
    batch, steps, inputs, hidden = 2, 5, 3, 2
    x = rand(batch, steps, inputs)
    directions = []
    for _ in range(2):
        params = []
        for gate in GATES:
            columns = inputs if gate.endswith("Input") else hidden
            params += [rand(hidden, columns, scale=0.6), rand(hidden, scale=0.3)]
        directions.append(params)
    # params per gate set: weights then biases; regroup to the cell's order
    def cell(params):
        w = params
        return [w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]]

    def forward(x, *flat_params):
        f, b = list(flat_params[:12]), list(flat_params[12:])
        return torch.cat([gru_direction(x, cell(f), False), gru_direction(x, cell(b), True)], dim=2)

    all_params = directions[0] + directions[1]
    check(forward, (x, *all_params))
    y = forward(x, *all_params)
    grad_y = torch.randn_like(y)
    grads = torch.autograd.grad(y, (x, *all_params), grad_y)
    gx, gp = grads[0], grads[1:]

    def direction_content(params, grads):
        sets = {}
        for k, gate in enumerate(GATES):
            sets[gate] = {"weights": flat(params[2 * k]), "biases": flat(params[2 * k + 1])}
        # The kernel's nine matrices: W_z, b_z, U_z, W_r, b_r, U_r, W_c, b_c, U_c (each gate's
        # bias gradient is that of either of its biases).
        order = [0, 1, 2, 4, 5, 6, 8, 9, 10]
        return sets, [flat(grads[i]) for i in order]

    f_sets, f_grads = direction_content(directions[0], gp[:12])
    b_sets, b_grads = direction_content(directions[1], gp[12:])
    write("bidirectional_gru", {
        "batch": batch, "steps": steps, "inputs": inputs, "outputs": 2 * hidden,
        "input": [flat(x[b]) for b in range(batch)], "output": [flat(y[b]) for b in range(batch)],
        "gradientOutput": [flat(grad_y[b]) for b in range(batch)],
        "gradientInput": [flat(gx[b]) for b in range(batch)],
        "forward": f_sets, "backward": b_sets, "forwardGradients": f_grads, "backwardGradients": b_grads,
    })


def layer_fixtures():
    cases = [
        conv_case("conv_same", 2, 2, 3, 5, 4, 3, 3, "same"),
        conv_case("conv_same_even", 2, 3, 2, 4, 5, 2, 2, "same"),
        conv_case("conv_valid", 2, 2, 3, 6, 5, 3, 2, "valid"),
        conv_case("conv_single", 2, 1, 1, 7, 9, 5, 5, "same"),
        conv_case("conv_full_width", 2, 1, 4, 5, 6, 1, 6, "valid"),
        conv_case("fully_connected", 6, 4, 5, 2, 3, 2, 3, "valid"),
        batch_norm_case(3, 5, 4, 2),
        pooling_case("pool_max", "max", 2, 3, 7, 9, 1, 3, 1, 3),
        pooling_case("pool_average", "average", 2, 2, 6, 13, 3, 13, 3, 13),
        loss_case("loss_softmax_mean", "softmax", 2, 3, 5, 0.1, "mean", 1.0, False),
        loss_case("loss_softmax_sum_class_weights", "softmax", 2, 4, 6, 0.1, "sum", 0.25 / 4, True),
        loss_case("loss_sigmoid_sum", "sigmoid", 2, 3, 4, 0.1, "sum", 0.5, False),
    ]
    for name, content in cases:
        write(name, content)


if __name__ == "__main__":
    adam_fixture()
    crf_fixture()
    layer_fixtures()
    gru_fixture()
