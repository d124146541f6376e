// WAV and Ogg Vorbis data decoded into clips: every WAV sample format read
// exactly, an Ogg stream encoded here with libvorbisenc read back within
// the codec's loss, and malformed data refused with a reason.
#include <gtest/gtest.h>

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioCodec.h"

using namespace moon::engine;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Appends the low `bytes` bytes of v, least significant first, which is the byte order RIFF uses:
// Put(b, 3, 4) adds 3, 0, 0, 0. Higher bytes are dropped.
void Put(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so a shorter chunk name has to carry its
// space, as "fmt " does.
void Put(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// A WAV file with the given format fields and raw sample bytes, and an
// unrelated chunk (odd-sized, so padded) before the format chunk.
Bytes Wav(int format, int channels, int rate, int bits, const Bytes& samples, int blockAlign = -1) {
  Bytes b;
  Put(b, "RIFF");
  // Holds the place of the RIFF size, which is filled in below once the whole length is known.
  Put(b, 0, 4);
  Put(b, "WAVE");
  Put(b, "LIST");
  // The size counts the three letters but not the zero that pads them to an even length. A reader
  // that skips only three bytes lands on the pad and misreads the next chunk's name.
  Put(b, 3, 4);
  b.insert(b.end(), {'a', 'b', 'c', 0});
  Put(b, "fmt ");
  Put(b, 16, 4);
  Put(b, static_cast<std::uint32_t>(format), 2);
  Put(b, static_cast<std::uint32_t>(channels), 2);
  Put(b, static_cast<std::uint32_t>(rate), 4);
  Put(b, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
  // A blockAlign of 0 or more is written as given, so a case can contradict the other fields;
  // otherwise it is derived, for example 2 * 16 / 8 = 4 for 16-bit stereo.
  Put(b, static_cast<std::uint32_t>(blockAlign >= 0 ? blockAlign : channels * bits / 8), 2);
  Put(b, static_cast<std::uint32_t>(bits), 2);
  Put(b, "data");
  Put(b, static_cast<std::uint32_t>(samples.size()), 4);
  b.insert(b.end(), samples.begin(), samples.end());
  // The RIFF size leaves out the tag and the size field itself. With 4 sample bytes the file is 60
  // bytes long and the field at offset 4 holds 52.
  const auto riff = static_cast<std::uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

TEST(AudioCodecTest, WavSampleFormatsDecodeExactly) {
  struct Case {
    const char* name;
    int format, bits;
    Bytes samples;  // two stereo frames
    std::vector<float> expected;
  };
  // Carries each float's bit pattern through an integer so that Put can write it in file order:
  // 0.25f is 0x3E800000 and becomes 00 00 80 3E.
  auto f32 = [](std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) {
      std::uint32_t u;
      std::memcpy(&u, &v, 4);
      Put(b, u, 4);
    }
    return b;
  };
  // Signed integers are divided by 2^(bits - 1), so the lowest value gives -1 and the highest
  // stays just under 1. 8-bit data is unsigned around 128: 64 gives (64 - 128) / 128 = -0.5. The
  // float 1.5 has to come through unclamped.
  const Case cases[] = {
      {"8-bit unsigned", 1, 8, {0, 128, 255, 64}, {-1.0f, 0.0f, 127.0f / 128, -0.5f}},
      {"16-bit", 1, 16, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0xFF, 0xFF}, {-1.0f, 32767.0f / 32768, 0.5f, -1.0f / 32768}},
      {"24-bit", 1, 24, {0, 0, 0x80, 0xFF, 0xFF, 0x7F, 0, 0, 0x40, 0xFF, 0xFF, 0xFF},
       {-1.0f, 8388607.0f / 8388608, 0.5f, -1.0f / 8388608}},
      {"32-bit", 1, 32, {0, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 0, 0, 0xC0, 0, 0, 0, 0}, {-1.0f, 0.5f, -0.5f, 0.0f}},
      {"float", 3, 32, f32({0.25f, -0.75f, 1.5f, 0.0f}), {0.25f, -0.75f, 1.5f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clip = AudioClip::Decode("w", Wav(c.format, 2, 22050, c.bits, c.samples));
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->frequency(), 22050);
    // samples() counts frames, not values: two frames of two channels fill the four floats read
    // below.
    EXPECT_EQ(clip->samples(), 2);
    std::vector<float> got(4);
    clip->GetData(got, 0);
    // Exact comparison works because each expected value is a whole number over a power of two
    // that fits a float's 24-bit significand.
    EXPECT_EQ(got, c.expected);
  }
}

TEST(AudioCodecTest, WrittenWavReadsBack) {
  // Two frames of three channels. The 1.0 is the demanding value: an integer format read as above
  // stops just short of it, at 32767 / 32768 for 16 bits.
  const std::vector<float> values = {0.0f, 0.5f, -0.25f, 1.0f, -1.0f, 0.125f};
  const Bytes file = AudioCodec::EncodeWav(values, 3, 48000);
  const DecodedAudio back = AudioCodec::DecodeWav(file);
  EXPECT_EQ(back.channels, 3);
  EXPECT_EQ(back.frequency, 48000);
  EXPECT_EQ(back.interleaved, values);
}

TEST(AudioCodecTest, MalformedWavIsRefusedWithAReason) {
  const Bytes two16 = {0, 0, 0, 0};
  Bytes truncated = Wav(1, 1, 8000, 16, two16);
  // The format chunk's 16 bytes of content start at offset 32, so 40 keeps half of them while the
  // chunk header still promises all 16.
  truncated.resize(40);  // inside the format chunk
  // A well-formed RIFF header whose size of 4 covers just the WAVE tag, with no chunk after it.
  Bytes noFormat;
  Put(noFormat, "RIFF");
  Put(noFormat, 4, 4);
  Put(noFormat, "WAVE");
  struct Case {
    const char* name;
    Bytes data;
    const char* reason;
  };
  // The reason is matched as a part of the message, so each entry must fail on its own check and
  // not on another. The lying block size is 1 where 16-bit stereo needs 4.
  const Case cases[] = {
      {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "neither WAV nor Ogg"},
      {"cut in the format chunk", truncated, "short format chunk"},
      {"no format chunk", noFormat, "no format chunk"},
      {"a compressed format", Wav(2, 1, 8000, 4, two16), "WAV format 2"},
      {"12-bit samples", Wav(1, 1, 8000, 12, two16), "12-bit"},
      {"no channels", Wav(1, 0, 8000, 16, two16), "0 channels"},
      {"nine channels", Wav(1, 9, 8000, 16, two16), "9 channels"},
      {"a rate of 0", Wav(1, 1, 0, 16, two16), "0 Hz"},
      {"a block size that lies", Wav(1, 2, 8000, 16, two16, 1), "block size"},
      {"no samples", Wav(1, 1, 8000, 16, {}), "no samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Caught by hand because the message is examined too. An exception of another type is not
    // caught here and fails the test through the framework.
    try {
      AudioClip::Decode("bad", c.data);
      ADD_FAILURE() << "decoded";
    } catch (const moon::core::ArgumentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// `samples` of mono audio at `rate` as an Ogg Vorbis stream, through libvorbisenc.
Bytes EncodeOgg(const std::vector<float>& samples, int rate) {
  vorbis_info info;
  vorbis_info_init(&info);
  // One channel at variable bit rate, quality 0.6. ASSERT cannot be used in this function because
  // it returns a value.
  EXPECT_EQ(vorbis_encode_init_vbr(&info, 1, rate, 0.6f), 0);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  // The 7 is the stream's serial number, which marks its pages; with a single stream in the file
  // any number would do.
  ogg_stream_init(&stream, 7);
  Bytes out;
  ogg_page page;
  // The page points into memory owned by the stream, so its header and body are copied out before
  // the next call on that stream.
  auto writePage = [&] {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, commentPacket, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
  // A decoder needs these three headers first and in this order. They are then flushed, not just
  // paged out, so that audio begins on a fresh page as Vorbis requires.
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codebooks);
  while (ogg_stream_flush(&stream, &page) != 0) writePage();
  // Takes every block the encoder has ready through analysis and bitrate management into packets.
  // Pages are written only as they fill up, so a partial one stays in the stream until the final
  // flush.
  auto drain = [&] {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) writePage();
      }
    }
  };
  float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(samples.size()));
  std::copy(samples.begin(), samples.end(), buffer[0]);
  vorbis_analysis_wrote(&dsp, static_cast<int>(samples.size()));
  drain();
  // A count of 0 marks the end of the input. It releases the samples the encoder still holds back,
  // hence the second drain, and lets the last page record the true length.
  vorbis_analysis_wrote(&dsp, 0);
  drain();
  while (ogg_stream_flush(&stream, &page) != 0) writePage();
  // Torn down in reverse order of setup: the block depends on the dsp state, and the dsp state on
  // the info, which therefore goes last.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

TEST(AudioCodecTest, OggVorbisDecodesWithinTheCodecsLoss) {
  std::vector<float> tone(11025);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / 22050.0));
  const Bytes ogg = EncodeOgg(tone, 22050);
  auto clip = AudioClip::Decode("ogg", ogg);
  EXPECT_EQ(clip->channels(), 1);
  EXPECT_EQ(clip->frequency(), 22050);
  // Vorbis codes in blocks, yet the decoded length must match to the sample. This is an ASSERT
  // because the loop below indexes both vectors by the same count.
  ASSERT_EQ(clip->samples(), static_cast<int>(tone.size()));
  std::vector<float> got(tone.size());
  clip->GetData(got, 0);
  double error = 0, energy = 0;
  for (std::size_t i = 0; i < tone.size(); ++i) {
    error += (got[i] - tone[i]) * (got[i] - tone[i]);
    energy += tone[i] * tone[i];
  }
  // Error energy over signal energy: 1e-3 is -30 dB. The limit also catches a shift in time, since
  // one sample of delay at 50 samples a period already gives about 0.016.
  EXPECT_LT(error / energy, 1e-3) << "signal to noise below 30 dB";

  // Sixty bytes hold the first page, with the identification header, and hardly anything of the
  // second, so the comment and codebook headers are lost.
  Bytes damaged(ogg.begin(), ogg.begin() + 60);
  EXPECT_THROW(AudioClip::Decode("cut", damaged), moon::core::ArgumentError);
  // Starts with the right Ogg tag but has no valid page behind it, so recognising the tag alone
  // must not be enough.
  Bytes garbage = {'O', 'g', 'g', 'S', 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_THROW(AudioClip::Decode("garbage", garbage), moon::core::ArgumentError);
}

}  // namespace
