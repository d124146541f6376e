/*
 * Converts a terrain's data between memory and a flat byte image, and puts it on a live terrain.
 * The constructor walks the image with a bounds-checked reader, and Encode appends the same
 * sections in the same order, so a change to one must be mirrored in the other. Save writes what
 * Encode returns. ApplyTo leaves the snapshot unchanged and combines its arrays with the
 * prototypes, settings and size of a second terrain.
 */
#include "app/TerrainSnapshot.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/Exception.h"

namespace moon::app {

// Numbers are copied as raw memory in both directions with no byte swapping, so a build for
// another byte order has to be refused.
static_assert(std::endian::native == std::endian::little, "the snapshot file is little-endian");

namespace {

// Reads the image front to back; every read checks the bytes left first.
class ImageReader {
 public:
  explicit ImageReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The check comes before the copy and the offset moves last, so a read that throws consumes
  // nothing. A size of zero skips memcpy, because an empty vector may pass a null pointer.
  void Take(void* out, std::uint64_t size) {
    Need(size);
    if (size) std::memcpy(out, bytes_.data() + offset_, size);
    offset_ += size;
  }
  std::int32_t Int32() {
    std::int32_t v = 0;
    Take(&v, sizeof v);
    return v;
  }
  float Float() {
    float v = 0;
    Take(&v, sizeof v);
    return v;
  }
  // Callers widen counts to unsigned 64-bit values, where -1 would become the largest number there
  // is; refusing negatives here keeps that arithmetic valid.
  std::int32_t Count(const char* what) {
    std::int32_t n = Int32();
    if (n < 0) throw core::FormatError(std::string("Terrain snapshot: negative ") + what + " " + std::to_string(n));
    return n;
  }
  // Checked before an array is allocated, so a hostile count costs nothing.
  void Need(std::uint64_t size) const {
    // Written as a subtraction because offset_ + size could wrap around. offset_ cannot pass the
    // end, as Take moves it only after this check. With 10 bytes and offset 4, a size of 6 passes
    // and 7 throws.
    if (size > bytes_.size() - offset_)
      throw core::IoError("Unable to read beyond the end of the stream (terrain snapshot, offset " +
                          std::to_string(offset_) + ", " + std::to_string(size) + " bytes wanted)");
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t offset_ = 0;
};

// Expects n not to be negative. The largest int32 squares to just under 2^62, so the product fits.
std::uint64_t Square(std::int32_t n) { return static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n); }
// count x size, saturated: a hostile count then only fails the bytes-left check.
std::uint64_t Times(std::uint64_t count, std::uint64_t size) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(count, size, &product) ? UINT64_MAX : product;
}

void Put(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}
void PutInt32(std::vector<std::uint8_t>& out, std::int32_t v) { Put(out, &v, sizeof v); }
void PutFloat(std::vector<std::uint8_t>& out, float v) { Put(out, &v, sizeof v); }

// Written channel by channel, so the file's order is r, g, b, a whatever the layout of Color32 in
// memory. TakeColor reads them back in that order.
void PutColor(std::vector<std::uint8_t>& out, const engine::Color32& c) {
  const std::uint8_t rgba[4] = {c.r, c.g, c.b, c.a};
  Put(out, rgba, 4);
}
engine::Color32 TakeColor(ImageReader& in) {
  std::uint8_t rgba[4];
  in.Take(rgba, 4);
  return engine::Color32(rgba[0], rgba[1], rgba[2], rgba[3]);
}

}  // namespace

// Each section goes through the same steps: read its counts, check the bytes left, make the
// arrays, fill them. Bytes after the last tree are not looked at.
TerrainSnapshot::TerrainSnapshot(std::span<const std::uint8_t> bytes) {
  ImageReader in(bytes);
  heightmapResolution = in.Count("heightmap resolution");
  // Four bytes per float: a resolution of 3 needs 3 x 3 x 4 = 36 bytes.
  in.Need(Times(Square(heightmapResolution), 4));
  heights = engine::Grid<float>(heightmapResolution, heightmapResolution);
  in.Take(heights.data.data(), heights.data.size() * 4);

  alphamapLayers = in.Count("alphamap layer count");
  alphamapResolution = in.Count("alphamap resolution");
  const std::uint64_t plane = Square(alphamapResolution);
  // A resolution of 2 with 3 layers needs 4 x 3 x 4 = 48 bytes.
  in.Need(Times(Times(plane, static_cast<std::uint64_t>(alphamapLayers)), 4));
  alphamaps = engine::AlphaGrid(alphamapResolution, alphamapResolution, alphamapLayers);
  // The file holds each layer as a plane; memory interleaves the layers.
  std::vector<float> layerPlane(plane);
  // One plane buffer is reused for all layers. With a resolution of 4, row 2 and column 1 come
  // from index 2 x 4 + 1 = 9.
  for (int layer = 0; layer < alphamapLayers; ++layer) {
    in.Take(layerPlane.data(), plane * 4);
    for (int r = 0; r < alphamapResolution; ++r)
      for (int c = 0; c < alphamapResolution; ++c)
        alphamaps(r, c, layer) = layerPlane[static_cast<std::size_t>(r) * alphamapResolution + c];
  }

  const std::int32_t detailCount = in.Count("detail layer count");
  detailResolution = in.Count("detail resolution");
  in.Need(Times(Times(Square(detailResolution), static_cast<std::uint64_t>(detailCount)), 4));
  detailLayers.reserve(static_cast<std::size_t>(detailCount));
  for (int i = 0; i < detailCount; ++i) {
    engine::Grid<int> layer(detailResolution, detailResolution);
    in.Take(layer.data.data(), layer.data.size() * 4);
    detailLayers.push_back(std::move(layer));
  }

  const std::int32_t treeCount = in.Count("tree count");
  // The reads in the loop must add up to kTreeRecordSize: six floats (24), two colours (8) and one
  // int32 (4) make 36. A new field has to change the constant, this loop and Encode together.
  in.Need(Times(static_cast<std::uint64_t>(treeCount), kTreeRecordSize));
  trees.reserve(static_cast<std::size_t>(treeCount));
  for (int i = 0; i < treeCount; ++i) {
    engine::TreeInstance t;
    t.position.x = in.Float();
    t.position.y = in.Float();
    t.position.z = in.Float();
    t.widthScale = in.Float();
    t.heightScale = in.Float();
    t.rotation = in.Float();
    t.color = TakeColor(in);
    t.lightmapColor = TakeColor(in);
    t.prototypeIndex = in.Int32();
    trees.push_back(t);
  }
}

std::vector<std::uint8_t> TerrainSnapshot::Encode() const {
  const auto R = heightmapResolution, A = alphamapResolution, L = alphamapLayers, S = detailResolution;
  // The fields are public and can be set apart from each other, so they are compared before
  // writing. The layer count needs its own test: a 4 x 4 x 1 grid holds 16 values, just as a
  // resolution of 2 with 4 layers does.
  if (heights.data.size() != Square(R) || alphamaps.data.size() != Square(A) * static_cast<std::uint64_t>(L) ||
      alphamaps.layers != L)
    throw core::InvalidOperationError("Terrain snapshot: the arrays do not match the counts");
  for (const auto& layer : detailLayers)
    if (layer.data.size() != Square(S))
      throw core::InvalidOperationError("Terrain snapshot: a detail layer does not match the detail resolution");

  std::vector<std::uint8_t> out;
  // The 24 bytes are the six int32 counts: R, L, A, D, S and T.
  out.reserve(24 + (heights.data.size() + alphamaps.data.size()) * 4 + detailLayers.size() * Square(S) * 4 +
              trees.size() * kTreeRecordSize);
  PutInt32(out, R);
  Put(out, heights.data.data(), heights.data.size() * 4);
  PutInt32(out, L);
  PutInt32(out, A);
  // The layer is the outermost loop, which turns the interleaved grid back into the
  // one-plane-per-layer order that the constructor expects.
  for (int layer = 0; layer < L; ++layer)
    for (int r = 0; r < A; ++r)
      for (int c = 0; c < A; ++c) PutFloat(out, alphamaps(r, c, layer));
  PutInt32(out, static_cast<std::int32_t>(detailLayers.size()));
  PutInt32(out, S);
  for (const auto& layer : detailLayers) Put(out, layer.data.data(), layer.data.size() * 4);
  PutInt32(out, static_cast<std::int32_t>(trees.size()));
  for (const auto& t : trees) {
    const float values[6] = {t.position.x, t.position.y, t.position.z, t.widthScale, t.heightScale, t.rotation};
    Put(out, values, sizeof values);
    PutColor(out, t.color);
    PutColor(out, t.lightmapColor);
    PutInt32(out, t.prototypeIndex);
  }
  return out;
}

void TerrainSnapshot::Save(const std::filesystem::path& path) const {
  // Encoded before the file is created, so arrays that do not match throw without leaving an empty
  // file behind.
  const std::vector<std::uint8_t> image = Encode();
  // "x": create-new; an existing file is never opened for writing.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbx"), &std::fclose);
  if (!file) throw core::IoError("Cannot create '" + path.string() + "': " + std::strerror(errno));
  // fwrite may only fill the stream's buffer; flushing brings out write errors such as a full
  // disk.
  const bool written = std::fwrite(image.data(), 1, image.size(), file.get()) == image.size() &&
                       std::fflush(file.get()) == 0;
  // release() takes the handle from the pointer, so its deleter does not close it a second time.
  // The result counts because closing can still report a failed write.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) throw core::IoError("Cannot write '" + path.string() + "'");
}

// Only the test for terrain data comes before the first change; an error from a later step leaves
// the target with the steps done so far.
void TerrainSnapshot::ApplyTo(engine::Terrain& target, const engine::Terrain& source) const {
  const auto& to = target.terrainData();
  const auto& from = source.terrainData();
  if (!to || !from) throw core::NullReferenceError("TerrainSnapshot.ApplyTo: a terrain has no terrain data");

  // Prototypes go first because the data refers to them: splat layers must match their number, and
  // a tree names its prototype by index.
  to->SetSplatPrototypes(from->splatPrototypes());
  to->SetDetailPrototypes(from->detailPrototypes());
  to->SetTreePrototypes(from->treePrototypes());

  target.SetBasemapDistance(source.basemapDistance());
  target.SetCastShadows(source.castShadows());
  target.SetDetailObjectDensity(source.detailObjectDensity());
  target.SetDetailObjectDistance(source.detailObjectDistance());
  target.SetHeightmapMaximumLOD(source.heightmapMaximumLOD());
  target.SetHeightmapPixelError(source.heightmapPixelError());
  target.SetTreeBillboardDistance(source.treeBillboardDistance());
  target.SetTreeCrossFadeLength(source.treeCrossFadeLength());
  target.SetTreeDistance(source.treeDistance());
  target.SetTreeMaximumFullLODCount(source.treeMaximumFullLODCount());

  // Each resolution is set before its array, so that the terrain already has the dimensions of the
  // data it receives.
  to->SetHeightmapResolution(heightmapResolution);
  to->SetHeights(0, 0, heights);
  to->SetAlphamapResolution(alphamapResolution);
  to->SetAlphamaps(0, 0, alphamaps);
  to->SetDetailResolution(detailResolution, 8);
  for (std::size_t i = 0; i < detailLayers.size(); ++i) to->SetDetailLayer(0, 0, static_cast<int>(i), detailLayers[i]);

  for (const auto& tree : trees) target.AddTreeInstance(tree);
  // Taken from the source, as the snapshot holds resolutions but no world size.
  to->SetSize(from->size());
}

}  // namespace moon::app
