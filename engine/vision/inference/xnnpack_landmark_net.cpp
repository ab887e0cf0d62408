/*
 * Translates a TFLite landmark model into an XNNPACK graph and runs it. Create reads the
 * flatbuffer through Table, widens half-precision weights to floats, defines one XNNPACK node per
 * operator (Dequantize is folded away) and builds a runtime from the graph. Tensor indices from
 * the file are mapped to XNNPACK value ids as operators mention them, which is how one operator's
 * output becomes the next one's input. Anything the translation does not know throws inside Create
 * and comes back as a null pointer with an error text. Run then only binds the caller's buffers
 * and invokes the runtime.
 */
#include "engine/vision/inference/xnnpack_landmark_net.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>

#include <xnnpack.h>

namespace engine::vision {

namespace {

// TFLite's builtin operator codes, tensor types and fused activations that this model uses.
enum Operator { Add = 0, Conv2D = 3, DepthwiseConv2D = 4, Dequantize = 6, MaxPool2D = 17, Pad = 34, PRelu = 54 };
enum TensorType { Float32 = 0, Float16 = 1, Int32 = 2 };

// A flatbuffer table read with every offset checked against the buffer's size.
class Table {
public:
  // A table starts with a signed distance that is subtracted from its own position to find its
  // vtable, whose first 16 bits give the vtable's size in bytes. Only a pointer to the bytes is
  // kept, so the buffer must outlive every Table made from it.
  Table(const std::vector<unsigned char>& data, size_t position) : data(&data), position(position) {
    vtable = position - Read<std::int32_t>(position);
    vtableSize = Read<std::uint16_t>(vtable);
  }

  // Flatbuffer writers leave out fields that hold their default, so an absent field is normal and
  // `fallback` has to equal the schema's default.
  template <typename T>
  T Scalar(int field, T fallback = 0) const {
    const size_t offset = FieldOffset(field);
    return offset ? Read<T>(position + offset) : fallback;
  }
  bool Has(int field) const { return FieldOffset(field) != 0; }
  Table Child(int field) const { return Table(*data, Indirect(field)); }
  std::vector<Table> Children(int field) const {
    std::vector<Table> tables;
    if (!Has(field)) return tables;
    const size_t at = Indirect(field);
    const std::uint32_t count = Read<std::uint32_t>(at);
    for (std::uint32_t i = 0; i < count; ++i) {
      // Each element holds an offset counted from the element itself, not from the vector. With
      // the vector at 100, element 2 sits at 100 + 4 + 8 = 112, and a stored 40 there leads to a
      // table at 152.
      const size_t element = at + 4 + 4 * static_cast<size_t>(i);
      tables.emplace_back(*data, element + Read<std::uint32_t>(element));
    }
    return tables;
  }
  template <typename T>
  std::vector<T> Vector(int field) const {
    std::vector<T> values;
    if (!Has(field)) return values;
    const size_t at = Indirect(field);
    const std::uint32_t count = Read<std::uint32_t>(at);
    for (std::uint32_t i = 0; i < count; ++i) values.push_back(Read<T>(at + 4 + sizeof(T) * i));
    return values;
  }

  /// A [ubyte] vector field (empty when absent), checked to lie inside the buffer.
  std::pair<const unsigned char*, size_t> Bytes(int field) const {
    if (!Has(field)) return {nullptr, 0};
    const size_t at = Indirect(field);
    const std::uint32_t count = Read<std::uint32_t>(at);
    if (at + 4 + count > data->size()) throw std::runtime_error("a buffer runs past the file");
    return {data->data() + at + 4, count};
  }

private:
  template <typename T>
  T Read(size_t at) const {
    // The second test catches a position so large that adding the size wraps round to a small
    // number, which the first test alone would accept.
    if (at + sizeof(T) > data->size() || at + sizeof(T) < at) throw std::runtime_error("offset out of the file");
    T value;
    std::memcpy(&value, data->data() + at, sizeof(T));
    return value;
  }
  size_t FieldOffset(int field) const {
    // Two 16-bit sizes come before the entries, so field 3 is at byte 4 + 6 = 10. A file written
    // with an older schema has a shorter vtable; a field beyond its end counts as absent, just
    // like a stored 0.
    const size_t entry = 4 + 2 * static_cast<size_t>(field);
    return entry < vtableSize ? Read<std::uint16_t>(vtable + entry) : 0;
  }
  size_t Indirect(int field) const {
    const size_t at = position + FieldOffset(field);
    if (!FieldOffset(field)) throw std::runtime_error("a required field is absent");
    return at + Read<std::uint32_t>(at);
  }

  const std::vector<unsigned char>* data;
  size_t position, vtable;
  std::uint16_t vtableSize;
};

// Splits the half into sign, 5 exponent bits and 10 mantissa bits. Normal numbers get the implicit
// leading bit 0x400 back: 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^(15 - 25) = 1.
// Exponent 0 marks zero and the subnormals, which have no leading bit, and 31 marks infinity or
// NaN.
float HalfToFloat(std::uint16_t half) {
  const int exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
  float value;
  if (exponent == 0) value = std::ldexp(static_cast<float>(mantissa), -24);
  else if (exponent == 31) value = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  return half & 0x8000 ? -value : value;
}

void Check(xnn_status status, const char* what) {
  if (status != xnn_status_success) throw std::runtime_error(std::string("XNNPACK rejected ") + what);
}

// Turns TFLite's fused activation into the output clamp XNNPACK takes: 0 is none, 1 is ReLU and 3
// is ReLU6. Other codes throw, since running without their activation would give wrong numbers
// silently.
std::pair<float, float> Range(int activation) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  switch (activation) {
    case 0: return {-infinity, infinity};
    case 1: return {0.0f, infinity};
    case 3: return {0.0f, 6.0f};
  }
  throw std::runtime_error("unsupported fused activation " + std::to_string(activation));
}

}  // namespace

// Works in a fixed order: check the header, read the tables, define the external values, define
// the operators, then build the runtime. Steps inside the try block report failure by throwing,
// and the single handler below turns that into `error` and a null result.
std::unique_ptr<XnnpackLandmarkNet> XnnpackLandmarkNet::Create(const std::vector<unsigned char>& tflite, int threads,
                                                               std::string& error) {
  if (xnn_initialize(nullptr) != xnn_status_success) {
    error = "XNNPACK does not start on this processor";
    return nullptr;
  }
  std::unique_ptr<XnnpackLandmarkNet> net(new XnnpackLandmarkNet());
  xnn_subgraph_t subgraph = nullptr;
  try {
    if (tflite.size() < 8 || std::memcmp(tflite.data() + 4, "TFL3", 4) != 0) throw std::runtime_error("not a TFLite model");
    std::uint32_t root;  // the root table's offset sits at byte 0
    std::memcpy(&root, tflite.data(), sizeof root);
    const Table model(tflite, root);
    std::vector<int> codes;
    // The operator code is stored twice: an older 8-bit field that stops at 127 and a newer 32-bit
    // one that older files lack. The larger is the real code: 3 and an absent field give 3, 127
    // and 150 give 150.
    for (const Table& code : model.Children(1))
      codes.push_back(std::max<int>(code.Scalar<std::int8_t>(0), code.Scalar<std::int32_t>(3)));
    const std::vector<Table> buffers = model.Children(4);
    const std::vector<Table> graphs = model.Children(2);
    if (graphs.size() != 1) throw std::runtime_error("expected one subgraph");
    const Table& graph = graphs[0];
    const std::vector<Table> tensors = graph.Children(0);
    const auto inputs = graph.Vector<std::int32_t>(1), outputs = graph.Vector<std::int32_t>(2);
    if (inputs.size() != 1 || outputs.size() != 2) throw std::runtime_error("expected one input and two outputs");

    auto shape = [&](int index) { return tensors.at(index).Vector<std::int32_t>(0); };
    // The constant data of a tensor, as floats (fp16 widened) or int32 values.
    std::map<int, std::vector<float>> floats;
    // Results are cached by tensor index. The returned reference stays valid while more tensors
    // are added because a std::map does not move its elements.
    auto constantFloats = [&](int index) -> const std::vector<float>& {
      auto found = floats.find(index);
      if (found != floats.end()) return found->second;
      const Table& tensor = tensors.at(index);
      const Table buffer = buffers.at(tensor.Scalar<std::uint32_t>(2));
      const int type = tensor.Scalar<std::int8_t>(1);
      const auto [bytes, size] = buffer.Bytes(0);
      std::vector<float> values;
      if (type == Float16) {
        for (size_t i = 0; i + 1 < size; i += 2) {
          std::uint16_t half;
          std::memcpy(&half, bytes + i, 2);
          values.push_back(HalfToFloat(half));
        }
      } else if (type == Float32) {
        values.resize(size / 4);
        std::memcpy(values.data(), bytes, values.size() * 4);
      } else
        throw std::runtime_error("unsupported constant type " + std::to_string(type));
      // Tensors computed at run time have no stored data, so this also stops a model whose weights
      // are not constants.
      if (values.empty()) throw std::runtime_error("a weight tensor has no data");
      return floats.emplace(index, std::move(values)).first->second;
    };

    // Reserves external ids 0 to 2: the input is 0 and the two outputs are 1 and 2.
    Check(xnn_create_subgraph(3, 0, &subgraph), "the subgraph");
    std::map<int, std::uint32_t> ids;
    // Without `dims` the tensor keeps its shape from the file. The new id is recorded under the
    // tensor index, replacing an earlier one.
    auto define = [&](int index, const float* data, std::uint32_t external, std::uint32_t flags,
                      std::vector<size_t> dims = {}) {
      if (dims.empty())
        for (std::int32_t dim : shape(index)) dims.push_back(static_cast<size_t>(dim));
      std::uint32_t id = 0;
      Check(xnn_define_tensor_value(subgraph, xnn_datatype_fp32, dims.size(), dims.data(), data, external, flags, &id),
            "a tensor");
      ids[index] = id;
      return id;
    };
    // Weights live as long as the network: the runtime reads them in place.
    auto weights = [&](int index, std::vector<size_t> dims = {}) {
      // Copied because `floats` ends with Create. Each use of a weight tensor adds a copy of its
      // own.
      net->constants.push_back(constantFloats(index));
      return define(index, net->constants.back().data(), XNN_INVALID_VALUE_ID, 0, std::move(dims));
    };
    // Defines an intermediate tensor at its first mention and returns the same id afterwards,
    // which joins the operator that writes it to those that read it.
    auto value = [&](int index) {
      auto found = ids.find(index);
      return found != ids.end() ? found->second : define(index, nullptr, XNN_INVALID_VALUE_ID, 0);
    };
    // The input and outputs are defined before the operators are walked, so `value` finds their
    // external ids instead of making internal tensors for them.
    net->inputId = define(inputs[0], nullptr, 0, XNN_VALUE_FLAG_EXTERNAL_INPUT);
    for (int i = 0; i < 2; ++i) {
      // The outputs are told apart by their last dimension, 1 for the presence score, so their
      // order in the file does not matter.
      const size_t count = static_cast<size_t>(shape(outputs[i]).back());
      (count == 1 ? net->presenceId : net->landmarksId) =
          define(outputs[i], nullptr, 1 + i, XNN_VALUE_FLAG_EXTERNAL_OUTPUT);
    }

    for (const Table& op : graph.Children(3)) {
      const int code = codes.at(op.Scalar<std::uint32_t>(0));
      const auto in = op.Vector<std::int32_t>(1), out = op.Vector<std::int32_t>(2);
      const bool hasOptions = op.Has(4);
      switch (code) {
        // Adds no node: the widened weights are filed under the output's index, where a later
        // convolution or PReLU looks them up as if they had been stored as floats.
        case Dequantize: floats[out.at(0)] = constantFloats(in.at(0)); break;
        case Conv2D:
        case DepthwiseConv2D: {
          const Table options = op.Child(4);
          // Padding 0 is SAME and also the schema default, so an absent field means SAME. The flag
          // leaves the amounts to XNNPACK, which is why the four explicit paddings are 0.
          const bool same = options.Scalar<std::int8_t>(0) == 0;
          const auto strideW = options.Scalar<std::int32_t>(1), strideH = options.Scalar<std::int32_t>(2);
          // A convolution filter is laid out as output channels, height, width, input channels; a
          // depthwise one has 1 first and its channels last. TFLite stores width before height in
          // strides and dilations, while XNNPACK takes height first, hence the swapped order in
          // the calls.
          const auto filter = shape(in.at(1));
          const std::uint32_t filterId = weights(in.at(1)), biasId = weights(in.at(2));
          const std::uint32_t input = value(in.at(0)), output = value(out.at(0));
          const std::uint32_t flags = same ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0;
          if (code == Conv2D) {
            const auto [low, high] = Range(options.Scalar<std::int8_t>(3));
            Check(xnn_define_convolution_2d(subgraph, 0, 0, 0, 0, filter[1], filter[2], strideH, strideW,
                                            options.Scalar<std::int32_t>(5, 1), options.Scalar<std::int32_t>(4, 1), 1,
                                            filter[3], filter[0], low, high, input, filterId, biasId, output, flags),
                  "a convolution");
          } else {
            // A multiplier of 1 gives as many output as input channels, so filter[3] can serve as
            // the channel count. The multiplier takes field 3 here, which moves the activation and
            // dilations one field further than in Conv2D.
            if (options.Scalar<std::int32_t>(3) != 1) throw std::runtime_error("depthwise multiplier other than 1");
            const auto [low, high] = Range(options.Scalar<std::int8_t>(4));
            Check(xnn_define_depthwise_convolution_2d(subgraph, 0, 0, 0, 0, filter[1], filter[2], strideH, strideW,
                                                      options.Scalar<std::int32_t>(6, 1),
                                                      options.Scalar<std::int32_t>(5, 1), 1, filter[3], low, high,
                                                      input, filterId, biasId, output, flags),
                  "a depthwise convolution");
          }
          break;
        }
        case PRelu: {
          // The slopes are passed as one dimension with a value per channel, whatever shape the
          // file gives them.
          const size_t channels = constantFloats(in.at(1)).size();
          const std::uint32_t slope = weights(in.at(1), {channels});
          Check(xnn_define_prelu(subgraph, value(in.at(0)), slope, value(out.at(0)), 0), "a PReLU");
          break;
        }
        case Add: {
          // An add may come without an options table, which means no activation; `Child` would
          // throw on it.
          const auto [low, high] = Range(hasOptions ? op.Child(4).Scalar<std::int8_t>(0) : 0);
          Check(xnn_define_add2(subgraph, low, high, value(in.at(0)), value(in.at(1)), value(out.at(0)), 0), "an add");
          break;
        }
        case MaxPool2D: {
          const Table options = op.Child(4);
          const auto [low, high] = Range(options.Scalar<std::int8_t>(5));
          Check(xnn_define_max_pooling_2d(
                    subgraph, 0, 0, 0, 0, options.Scalar<std::int32_t>(4), options.Scalar<std::int32_t>(3),
                    options.Scalar<std::int32_t>(2), options.Scalar<std::int32_t>(1), 1, 1, low, high,
                    value(in.at(0)), value(out.at(0)),
                    options.Scalar<std::int8_t>(0) == 0 ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0),
                "a max pooling");
          break;
        }
        case Pad: {
          const Table& padTensor = tensors.at(in.at(1));
          const auto [raw, size] = buffers.at(padTensor.Scalar<std::uint32_t>(2)).Bytes(0);
          std::int32_t amounts[8];
          if (padTensor.Scalar<std::int8_t>(1) != Int32 || size != sizeof amounts)
            throw std::runtime_error("padding amounts are not four int32 pairs");
          std::memcpy(amounts, raw, sizeof amounts);
          size_t before[4], after[4];
          // The amounts are before/after pairs for batch, height, width and channels: 0,0, 0,1,
          // 0,1, 0,0 adds one row at the bottom and one column on the right.
          for (int axis = 0; axis < 4; ++axis) before[axis] = amounts[2 * axis], after[axis] = amounts[2 * axis + 1];
          Check(xnn_define_static_constant_pad(subgraph, before, after, 0.0f, value(in.at(0)), value(out.at(0)), 0),
                "a padding");
          break;
        }
        default: throw std::runtime_error("unsupported operator " + std::to_string(code));
      }
    }
    // Without a pool the runtime runs on the calling thread alone.
    if (threads > 1 && !(net->pool = pthreadpool_create(static_cast<size_t>(threads))))
      throw std::runtime_error("no thread pool of " + std::to_string(threads) + " threads");
    Check(xnn_create_runtime_v2(subgraph, net->pool, 0, &net->runtime), "the runtime");
  } catch (const std::exception& exception) {
    error = std::string("landmark model on XNNPACK: ") + exception.what();
    // Destroys whatever was built so far and makes the return value null.
    net.reset();
  }
  // Needed on both paths: the subgraph is a plain C handle, and a finished runtime no longer uses
  // it.
  if (subgraph) xnn_delete_subgraph(subgraph);
  return net;
}

// The runtime goes before the pool it runs on. Either can be null when Create gave up early.
XnnpackLandmarkNet::~XnnpackLandmarkNet() {
  if (runtime) xnn_delete_runtime(runtime);
  if (pool) pthreadpool_destroy(pool);
}

// The buffers are bound anew on each call, so the caller may pass different ones each time; the
// cast is there because XNNPACK takes untyped mutable pointers for inputs too. Calls share one
// runtime and must not overlap. After false the outputs are not to be used.
bool XnnpackLandmarkNet::Run(const float* input, std::array<float, OutputValues>& landmarks, float& presence) {
  const xnn_external_value values[] = {
      {inputId, const_cast<float*>(input)}, {landmarksId, landmarks.data()}, {presenceId, &presence}};
  return xnn_setup_runtime(runtime, 3, values) == xnn_status_success && xnn_invoke_runtime(runtime) == xnn_status_success;
}

}  // namespace engine::vision
