#!/usr/bin/env python3
"""Makes the reference fixtures of the neural-network layer tests.

Every layer's weights and inputs are drawn from a seeded generator and written in the
library's own file formats (ConvolutionNodeWeights, BatchNormalizationNodeWeights and
MPSCNNImage messages, raw little-endian float files for the GRU gates); the expected
outputs are computed with PyTorch in double precision and written as MPSCNNImage
messages (height x width x channels, channels fastest).

Run from anywhere with the system Python that has python3-torch:
    /usr/bin/python3 make_layer_fixtures.py
It rewrites the files beside itself.
"""
import os
import struct

import torch
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
torch.manual_seed(20240615)
DT = torch.float64


# --- a small Protocol Buffers encoder (varints, packed floats) -------------------------

def varint(value):
    if value < 0:
        value += 1 << 64
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def scalar(number, value):
    return b"" if value == 0 else varint(number << 3) + varint(value)


def floats(number, values):
    values = [float(v) for v in values]
    if not values:
        return b""
    payload = struct.pack("<%df" % len(values), *values)
    return varint((number << 3) | 2) + varint(len(payload)) + payload


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def image_message(tensor_hwc):
    h, w, c = tensor_hwc.shape
    return (scalar(1, w) + scalar(2, h) + scalar(3, c) +
            floats(4, tensor_hwc.reshape(-1).tolist()))


def conv_message(weight_oihw, bias):
    o, i, kh, kw = weight_oihw.shape
    ordered = weight_oihw.permute(0, 2, 3, 1).reshape(-1)  # [o][ky][kx][i]
    return (scalar(1, i) + scalar(2, kw) + scalar(3, kh) + scalar(4, o) +
            floats(5, ordered.tolist()) + floats(8, bias.tolist()))


def batch_norm_message(gamma, beta, mean, var):
    return (scalar(1, len(gamma)) + floats(5, gamma.tolist()) + floats(6, beta.tolist()) +
            floats(7, mean.tolist()) + floats(8, var.tolist()))


def chw_to_hwc(x):
    return x.permute(1, 2, 0)


def rand(*shape):
    # Values that survive the trip through 32-bit floats unchanged.
    return torch.randn(*shape, dtype=torch.float32).to(DT)


# --- convolutions --------------------------------------------------------------------

def convolution_case(name, height, width, cin, cout, kh, kw, padding):
    x = rand(cin, height, width)
    weight = rand(cout, cin, kh, kw) * 0.3
    bias = rand(cout) * 0.1
    if padding == "same":
        # Total padding k - 1, the odd one to the top left.
        left, right = kw - 1 - (kw - 1) // 2, (kw - 1) // 2
        top, bottom = kh - 1 - (kh - 1) // 2, (kh - 1) // 2
        padded = F.pad(x.unsqueeze(0), (left, right, top, bottom))
    else:
        padded = x.unsqueeze(0)
    y = F.conv2d(padded, weight, bias)[0]
    write(name + ".dat", conv_message(weight, bias))
    write(name + "_input.dat", image_message(chw_to_hwc(x)))
    write(name + "_expected.dat", image_message(chw_to_hwc(y)))


convolution_case("conv_same", 5, 7, 3, 5, 3, 3, "same")
convolution_case("conv_same_even", 5, 6, 2, 3, 2, 4, "same")
convolution_case("conv_valid", 4, 9, 2, 3, 3, 4, "valid")
convolution_case("conv_single_same", 6, 9, 1, 1, 5, 5, "same")
convolution_case("conv_single_valid", 5, 12, 1, 1, 4, 2, "valid")

# --- batch normalisation ------------------------------------------------------------

channels = 5
x = rand(channels, 4, 6)
gamma, beta = rand(channels), rand(channels)
mean = rand(channels)
var = torch.rand(channels, dtype=torch.float32).to(DT) + 0.5
y = F.batch_norm(x.unsqueeze(0), mean, var, gamma, beta, training=False, eps=0.001)[0]
write("batchnorm.dat", batch_norm_message(gamma, beta, mean, var))
write("batchnorm_input.dat", image_message(chw_to_hwc(x)))
write("batchnorm_expected.dat", image_message(chw_to_hwc(y)))

# --- fully connected: 8 images of 3 x 2 x 4 to 6 outputs -----------------------------

images = rand(8, 4, 2, 3)  # n, c, h, w
weight = rand(6, 4, 2, 3) * 0.3
bias = rand(6) * 0.1
y = torch.einsum("nchw,ochw->no", images, weight) + bias
write("fully_connected.dat", conv_message(weight, bias))
for n in range(8):
    write("fully_connected_input%d.dat" % n, image_message(chw_to_hwc(images[n])))
write("fully_connected_expected.dat", image_message(y.reshape(8, 1, 6)))

# --- GRU: z, r gates and candidate, reset before the recurrent product ----------------

GATES = ["_inputGateInput", "_inputGateRecurrent", "_recurrentGateInput",
         "_recurrentGateRecurrent", "_outputGateInput", "_outputGateRecurrent"]


def gru_weights(prefix, inputs, hidden):
    sets = {}
    for gate in GATES:
        n_in = inputs if gate.endswith("Input") else hidden
        w = rand(hidden, n_in) * 0.4
        b = rand(hidden) * 0.1
        sets[gate] = (w, b)
        write(prefix + gate + "_w.dat", struct.pack("<%df" % w.numel(), *w.reshape(-1).tolist()))
        write(prefix + gate + "_b.dat", struct.pack("<%df" % b.numel(), *b.tolist()))
    return sets


def gru_run(sets, xs, h=None):
    hidden = sets["_inputGateInput"][0].shape[0]
    h = torch.zeros(hidden, dtype=DT) if h is None else h
    outputs = []
    for x in xs:
        def lin(gate_in, gate_rec, state):
            (wi, bi), (wr, br) = sets[gate_in], sets[gate_rec]
            return wi @ x + bi + wr @ state + br
        z = torch.sigmoid(lin("_inputGateInput", "_inputGateRecurrent", h))
        r = torch.sigmoid(lin("_recurrentGateInput", "_recurrentGateRecurrent", h))
        c = torch.tanh(lin("_outputGateInput", "_outputGateRecurrent", r * h))
        h = z * h + (1 - z) * c
        outputs.append(h)
    return torch.stack(outputs), h


# One direction: 7 steps of 5 inputs, 4 outputs.
steps, inputs, hidden = 7, 5, 4
sets = gru_weights("gru", inputs, hidden)
xs = rand(steps, inputs)
ys, _ = gru_run(sets, xs)
write("gru_input.dat", image_message(xs.reshape(steps, 1, inputs)))
write("gru_expected.dat", image_message(ys.reshape(steps, 1, hidden)))

# Bidirectional: 6 steps of 5 inputs, 4 + 4 outputs; the backward half of step t is the
# backward GRU's output after reading steps T-1 ... t (from zero at the chunk's end).
steps = 6
forward = gru_weights("bigru_f", inputs, hidden)
backward = gru_weights("bigru_b", inputs, hidden)
xs = rand(steps, inputs)


def bidirectional(chunk):
    fwd, _ = gru_run(forward, xs)
    bwd = torch.zeros(steps, hidden, dtype=DT)
    for start in range(0, steps, chunk):
        end = min(steps, start + chunk)
        ys, _ = gru_run(backward, xs[start:end].flip(0))
        bwd[start:end] = ys.flip(0)
    return torch.cat([fwd, bwd], dim=1)


write("bigru_input.dat", image_message(xs.reshape(steps, 1, inputs)))
write("bigru_expected.dat", image_message(bidirectional(steps).reshape(steps, 1, 2 * hidden)))
write("bigru_expected_chunk4.dat", image_message(bidirectional(4).reshape(steps, 1, 2 * hidden)))

# --- pooling: 3 x 1 max windows stepping 3 x 1, 13 x 3 average windows stepping 13 x 3 --

x = rand(3, 4, 10)
write("pool_max_input.dat", image_message(chw_to_hwc(x)))
write("pool_max_expected.dat", image_message(chw_to_hwc(F.max_pool2d(x.unsqueeze(0), (1, 3), (1, 3))[0])))
x = rand(2, 7, 27)
write("pool_average_input.dat", image_message(chw_to_hwc(x)))
write("pool_average_expected.dat", image_message(chw_to_hwc(F.avg_pool2d(x.unsqueeze(0), (3, 13), (3, 13))[0])))
