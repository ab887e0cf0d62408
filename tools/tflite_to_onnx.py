#!/usr/bin/python3
"""Converts the face-landmark TFLite model into an ONNX graph that OpenCV's DNN module reads.

Only the operators that model uses are handled (convolutions, depthwise convolutions, fp16
dequantization, PReLU, add, max pooling, padding); any other operator stops the conversion
with one error line. TFLite keeps tensors in NHWC, ONNX convolutions take NCHW: the graph
works in NCHW and transposes its outputs back to NHWC, so they are laid out exactly as the
original model's. TFLite's "SAME" padding is written out
as explicit pads, since it can be one pixel larger on the bottom and right.

Usage: tflite_to_onnx.py MODEL.tflite OUT.onnx
"""
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

ADD, CONCATENATION, CONV_2D, DEPTHWISE_CONV_2D, DEQUANTIZE = 0, 2, 3, 4, 6
MAX_POOL_2D, PAD, PRELU = 17, 34, 54
FLOAT32, FLOAT16, INT32, INT64 = 0, 1, 2, 4
NUMPY_TYPES = {FLOAT32: np.float32, FLOAT16: np.float16, INT32: np.int32, INT64: np.int64}


class Table:
    """A flatbuffer table: fields by their index in the schema, absent fields as defaults."""

    def __init__(self, data, position):
        self.data = data
        self.position = position
        vtable = position - struct.unpack_from('<i', data, position)[0]
        self.vtable = vtable
        self.vtableSize = struct.unpack_from('<H', data, vtable)[0]

    def _offset(self, field):
        entry = 4 + 2 * field
        if entry >= self.vtableSize:
            return 0
        return struct.unpack_from('<H', self.data, self.vtable + entry)[0]

    def scalar(self, field, fmt, default=0):
        offset = self._offset(field)
        return struct.unpack_from('<' + fmt, self.data, self.position + offset)[0] if offset else default

    def _indirect(self, field):
        offset = self._offset(field)
        if not offset:
            return None
        at = self.position + offset
        return at + struct.unpack_from('<I', self.data, at)[0]

    def table(self, field):
        at = self._indirect(field)
        return Table(self.data, at) if at is not None else None

    def vector(self, field, fmt):
        at = self._indirect(field)
        if at is None:
            return []
        count = struct.unpack_from('<I', self.data, at)[0]
        return list(struct.unpack_from('<%d%s' % (count, fmt), self.data, at + 4))

    def bytes(self, field):
        at = self._indirect(field)
        if at is None:
            return b''
        count = struct.unpack_from('<I', self.data, at)[0]
        return self.data[at + 4:at + 4 + count]

    def tables(self, field):
        at = self._indirect(field)
        if at is None:
            return []
        count = struct.unpack_from('<I', self.data, at)[0]
        return [Table(self.data, at + 4 + 4 * i + struct.unpack_from('<I', self.data, at + 4 + 4 * i)[0])
                for i in range(count)]

    def string(self, field):
        return self.bytes(field).decode()


def same_pads(size, kernel, stride, dilation=1):
    """TensorFlow's SAME padding for one axis: (before, after), the odd pixel after."""
    effective = (kernel - 1) * dilation + 1
    out = (size + stride - 1) // stride
    total = max((out - 1) * stride + effective - size, 0)
    return total // 2, total - total // 2


class Converter:
    def __init__(self, data):
        model = Table(data, struct.unpack_from('<I', data, 0)[0])
        self.codes = [max(code.scalar(0, 'b'), code.scalar(3, 'i')) for code in model.tables(1)]
        self.buffers = [buffer.bytes(0) for buffer in model.tables(4)]
        subgraphs = model.tables(2)
        if len(subgraphs) != 1:
            raise ValueError('expected one subgraph, found %d' % len(subgraphs))
        self.graph = subgraphs[0]
        self.tensors = self.graph.tables(0)
        self.nodes = []
        self.initializers = []
        self.constants = {}  # tensor index -> numpy array (weights, shapes, pads)
        self.nchw = {}  # tensor index -> True when the ONNX value is NCHW

    def shape(self, index):
        return self.tensors[index].vector(0, 'i')

    def name(self, index):
        return 't%d' % index

    def constant(self, index):
        if index in self.constants:
            return self.constants[index]
        tensor = self.tensors[index]
        raw = self.buffers[tensor.scalar(2, 'I')]
        if not raw:
            return None
        kind = tensor.scalar(1, 'b')
        if kind not in NUMPY_TYPES:
            raise ValueError('tensor %s has an unsupported type %d' % (tensor.string(3), kind))
        array = np.frombuffer(raw, dtype=NUMPY_TYPES[kind]).reshape(self.shape(index))
        self.constants[index] = array
        return array

    def initializer(self, name, array):
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(self, kind, inputs, outputs, **attributes):
        self.nodes.append(helper.make_node(kind, inputs, outputs, name='n%d' % len(self.nodes), **attributes))

    def fused(self, kind, inputs, output, code, **attributes):
        """A node followed by its fused activation (NONE, RELU or RELU6), the result in `output`."""
        if code not in (0, 1, 3):
            raise ValueError('unsupported fused activation %d' % code)
        self.node(kind, inputs, [output if code == 0 else output + '_pre'], **attributes)
        value = output + '_pre'
        if code == 1:
            self.node('Relu', [value], [output])
        elif code == 3:
            self.node('Clip', [value, self.initializer(output + '_lo', np.array(0, np.float32)),
                               self.initializer(output + '_hi', np.array(6, np.float32))], [output])

    def as_nhwc(self, index):
        name = self.name(index)
        if not self.nchw.get(index):
            return name
        self.node('Transpose', [name], [name + '_nhwc'], perm=[0, 2, 3, 1])
        return name + '_nhwc'

    def convert(self):
        inputs = self.graph.vector(1, 'i')
        outputs = self.graph.vector(2, 'i')
        graph_inputs = []
        for index in inputs:
            shape = self.shape(index)
            # The ONNX model takes NCHW input so a cv::dnn blob goes straight in.
            graph_inputs.append(helper.make_tensor_value_info(
                self.name(index), TensorProto.FLOAT, [shape[0], shape[3], shape[1], shape[2]]))
            self.nchw[index] = True
        for operator in self.graph.tables(3):
            self.operator(operator)
        graph_outputs = []
        for index in outputs:
            name = self.as_nhwc(index)
            self.node('Identity', [name], [self.tensors[index].string(3)])
            graph_outputs.append(helper.make_tensor_value_info(
                self.tensors[index].string(3), TensorProto.FLOAT, self.shape(index)))
        graph = helper.make_graph(self.nodes, 'face_landmarks', graph_inputs, graph_outputs, self.initializers)
        model = helper.make_model(graph, producer_name='fanar', opset_imports=[helper.make_opsetid('', 11)])
        model.ir_version = 6
        onnx.checker.check_model(model)
        return model

    def operator(self, operator):
        code = self.codes[operator.scalar(0, 'I')]
        ins = operator.vector(1, 'i')
        outs = operator.vector(2, 'i')
        options = operator.table(4)
        out = self.name(outs[0])
        if code == DEQUANTIZE:
            source = self.constant(ins[0])
            if source is None:
                raise ValueError('DEQUANTIZE of a non-constant tensor')
            self.constants[outs[0]] = source.astype(np.float32)
        elif code == CONV_2D or code == DEPTHWISE_CONV_2D:
            self.convolution(code, ins, outs, options)
        elif code == PRELU:
            slope = self.constant(ins[1]).astype(np.float32).reshape(-1, 1, 1)
            self.node('PRelu', [self.name(ins[0]), self.initializer(out + '_slope', slope)], [out])
            self.nchw[outs[0]] = True
        elif code == ADD:
            for index in ins:
                if self.constant(index) is not None or not self.nchw.get(index):
                    raise ValueError('ADD is handled only between two feature maps')
            self.fused('Add', [self.name(ins[0]), self.name(ins[1])], out, options.scalar(0, 'b') if options else 0)
            self.nchw[outs[0]] = True
        elif code == MAX_POOL_2D:
            shape = self.shape(ins[0])
            padding, stride_w, stride_h = options.scalar(0, 'b'), options.scalar(1, 'i'), options.scalar(2, 'i')
            width, height = options.scalar(3, 'i'), options.scalar(4, 'i')
            pads = [0, 0, 0, 0]
            if padding == 0:
                top, bottom = same_pads(shape[1], height, stride_h)
                left, right = same_pads(shape[2], width, stride_w)
                pads = [top, left, bottom, right]
            self.node('MaxPool', [self.name(ins[0])], [out], kernel_shape=[height, width],
                      strides=[stride_h, stride_w], pads=pads)
            self.nchw[outs[0]] = True
        elif code == PAD:
            pads = self.constant(ins[1]).astype(np.int64)  # [[before, after]] per NHWC axis
            order = [0, 3, 1, 2]
            onnx_pads = [pads[axis][0] for axis in order] + [pads[axis][1] for axis in order]
            self.node('Pad', [self.name(ins[0]), self.initializer(out + '_pads', np.array(onnx_pads, np.int64))],
                      [out], mode='constant')
            self.nchw[outs[0]] = True
        else:
            raise ValueError('unsupported operator %d' % code)

    def convolution(self, code, ins, outs, options):
        out = self.name(outs[0])
        weights = self.constant(ins[1])
        if weights is None:
            raise ValueError('convolution with non-constant weights')
        weights = weights.astype(np.float32)
        bias = self.constant(ins[2]).astype(np.float32) if len(ins) > 2 and ins[2] >= 0 else None
        padding, stride_w, stride_h = options.scalar(0, 'b'), options.scalar(1, 'i'), options.scalar(2, 'i')
        if code == CONV_2D:
            fused, dilation_w, dilation_h = options.scalar(3, 'b'), options.scalar(4, 'i', 1), options.scalar(5, 'i', 1)
            kernel = weights.transpose(0, 3, 1, 2)  # OHWI -> OIHW
            group = 1
        else:
            multiplier = options.scalar(3, 'i')
            fused, dilation_w, dilation_h = options.scalar(4, 'b'), options.scalar(5, 'i', 1), options.scalar(6, 'i', 1)
            if multiplier != 1:
                raise ValueError('depthwise convolution with a channel multiplier of %d' % multiplier)
            kernel = weights.transpose(3, 0, 1, 2)  # 1HWC -> C1HW
            group = kernel.shape[0]
        shape = self.shape(ins[0])
        pads = [0, 0, 0, 0]
        if padding == 0:
            top, bottom = same_pads(shape[1], kernel.shape[2], stride_h, dilation_h)
            left, right = same_pads(shape[2], kernel.shape[3], stride_w, dilation_w)
            pads = [top, left, bottom, right]
        inputs = [self.name(ins[0]), self.initializer(out + '_w', kernel)]
        if bias is not None:
            inputs.append(self.initializer(out + '_b', bias))
        self.fused('Conv', inputs, out, fused, kernel_shape=list(kernel.shape[2:]), strides=[stride_h, stride_w],
                   pads=pads, dilations=[dilation_h, dilation_w], group=group)
        self.nchw[outs[0]] = True


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: tflite_to_onnx.py MODEL.tflite OUT.onnx')
    with open(sys.argv[1], 'rb') as source:
        data = source.read()
    if data[4:8] != b'TFL3':
        sys.exit('tflite_to_onnx: %s is not a TFLite model' % sys.argv[1])
    try:
        model = Converter(data).convert()
    except ValueError as error:
        sys.exit('tflite_to_onnx: %s: %s' % (sys.argv[1], error))
    onnx.save(model, sys.argv[2])


if __name__ == '__main__':
    main()
