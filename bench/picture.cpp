// Time of the picture work on one 1920x1080 BGRA frame: a non-neutral image tune, each look
// filter, the edge fade and the whole chain, beside a like tune done by FFmpeg's own filters
// (eq, colorbalance, vignette in one libavfilter graph) on the same frame.
#include "BenchFigures.h"
#include "Picture/EdgeFade.h"
#include "Picture/FilterKind.h"
#include "Picture/ImageTune.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The frame size is used by the test picture, the arguments of FFmpeg's buffer source and the row
// copy in load, so these must change together.
constexpr int kW = 1920, kH = 1080;
constexpr int kRuns = 60;

// A camera-like test frame: gradients, a few colour patches and fine detail, opaque.
cv::Mat testFrame()
{
    cv::Mat m(kH, kW, CV_8UC4);
    // The fixed seed gives the same noise on each run, so figures from different runs are taken
    // over the same pixels.
    cv::RNG rng(7);
    for (int y = 0; y < kH; ++y) {
        auto* p = m.ptr<cv::Vec4b>(y);
        for (int x = 0; x < kW; ++x) {
            // The upper bound is exclusive, so n lies between -6 and 6. One n is shared by the
            // three colour channels of a pixel.
            const int n = rng.uniform(-6, 7);
            // Blue rises with x, green with y, and red is a 64-pixel checkerboard of 60 and 200.
            // saturate_cast clamps the sum instead of letting it wrap: at x = 1919 the blue base
            // is 254, so n = 6 gives 260, which is stored as 255.
            p[x] = cv::Vec4b(cv::saturate_cast<uchar>(x * 255 / kW + n), cv::saturate_cast<uchar>(y * 255 / kH + n),
                             cv::saturate_cast<uchar>(((x / 64 + y / 64) % 2 ? 200 : 60) + n), 255);
        }
    }
    return m;
}

using bench::Figures;

// Our rows and the FFmpeg rows are both timed through this one call, so they share the run count
// and the method.
Figures timeIt(const std::function<void()>& run) { return bench::timeIt(run, kRuns, 5); }

void row(const char* what, const Figures& f)
{
    // The widths and the order of the four figures match the heading printed in main; change both
    // together.
    std::printf("  %-46s %7.2f %7.2f %7.2f %7.2f\n", what, f.median, f.mean, f.p95, f.best);
}

// One libavfilter graph: bgra in, `chain`, bgra out; returns a runner that pushes the frame once
// and pulls the result, or an empty function when the graph cannot be built.
struct FfmpegChain {
    // The pointers start as null so that the destructor also works after a build that stopped
    // halfway: FFmpeg's free functions accept a pointer to null.
    AVFilterGraph* graph = nullptr;
    // src and sink belong to the graph and go away with it, so the destructor does not free them
    // itself.
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* in = nullptr;
    AVFrame* out = nullptr;
    // The timestamp counts up by one per pushed frame, in the 1/30 s time base given to the
    // source.
    int64_t pts = 0;

    // Creates the two end points, parses the chain between them and configures the result. The
    // frames are allocated last, so load and runOnce need a build that returned true.
    bool build(const std::string& chain)
    {
        graph = avfilter_graph_alloc();
        char args[256];
        // A buffer source has no file to learn its format from, so size, pixel format and time
        // base are spelled out here. They must describe the frames that load prepares.
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/30:pixel_aspect=1/1", kW, kH,
                      int(AV_PIX_FMT_BGRA));
        if (avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args, nullptr, graph) < 0)
            return false;
        if (avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) < 0)
            return false;
        // The list ends with AV_PIX_FMT_NONE. Restricting the sink to BGRA puts the conversion
        // back from a filter's own format inside the graph, and so inside the timing.
        const enum AVPixelFormat fmts[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE};
        if (av_opt_set_int_list(sink, "pix_fmts", fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0)
            return false;
        // The names look swapped because they are seen from the chain: the source's open output
        // feeds the chain's input, labelled "in", and the sink's open input takes what leaves the
        // chain, labelled "out".
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        // avfilter_inout_free releases the name too, so it has to be a copy from FFmpeg's
        // allocator and not a string literal.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        // Parsing moves both pointers on to whatever ends are still unlinked, so they are freed
        // after it, whether or not it succeeded.
        const int rc = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (rc < 0 || avfilter_graph_config(graph, nullptr) < 0)
            return false;
        in = av_frame_alloc();
        out = av_frame_alloc();
        return true;
    }

    void load(const cv::Mat& frame)
    {
        // av_frame_get_buffer works out the allocation from format, width and height, so these are
        // set first.
        in->format = AV_PIX_FMT_BGRA;
        in->width = kW;
        in->height = kH;
        av_frame_get_buffer(in, 32);
        // Rows are copied one at a time because linesize may be larger than the 1920 * 4 = 7680
        // bytes of pixels in a row.
        for (int y = 0; y < kH; ++y)
            std::memcpy(in->data[0] + y * in->linesize[0], frame.ptr(y), size_t(kW) * 4);
    }

    bool runOnce()
    {
        AVFrame* f = av_frame_clone(in); // shares the buffer; the source takes this reference
        f->pts = pts++;
        // With KEEP_REF the source makes a reference of its own, so f still belongs to this method
        // and is freed just below. The pixels are not copied.
        if (av_buffersrc_add_frame_flags(src, f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            return false;
        av_frame_free(&f);
        // Pulling a frame drives the graph, so the filtering is finished when this returns a
        // picture.
        if (av_buffersink_get_frame(sink, out) < 0)
            return false;
        // Drops the picture's buffer but keeps the AVFrame itself for the next run.
        av_frame_unref(out);
        return true;
    }

    ~FfmpegChain()
    {
        av_frame_free(&in);
        av_frame_free(&out);
        avfilter_graph_free(&graph);
    }
};

} // namespace

int main()
{
    const cv::Mat frame = testFrame();
    std::printf("Picture work on one %dx%d BGRA frame, %d runs each, %d OpenCV threads\n", kW, kH, kRuns,
                cv::getNumThreads());
    // Other work on the machine slows every figure below alike; the load says how much there was.
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        double one = 0;
        if (std::fscanf(f, "%lf", &one) == 1)
            std::printf("Load average (1 min) at start: %.2f on %u cores\n", one, std::thread::hardware_concurrency());
        std::fclose(f);
    }

    ImageTune tune;
    tune.exposure = 0.3;
    tune.contrast = 1.1;
    tune.shadows = 0.3;
    tune.black = 0.03;
    tune.saturation = 1.2;
    tune.sharpness = 0.5;
    tune.warmth = 40;
    tune.wbR = 1.04;
    tune.wbB = 0.97;
    // Differs from tune in this one setting, so the gap between the first two rows shows what
    // sharpening adds.
    ImageTune tuneNoSharpen = tune;
    tuneNoSharpen.sharpness = 0;
    const EdgeFade fade{0.6, 0.667, 0.3};

    std::printf("\n  %-46s %7s %7s %7s %7s   (ms)\n", "", "median", "mean", "p95", "best");
    std::printf("Ours (OpenCV, %d threads):\n", cv::getNumThreads());
    // Takes each result in turn; assigning a new picture lets go of the previous one within the
    // timed run.
    cv::Mat sink;
    row("tune, every step", timeIt([&] { sink = tune.apply(frame); }));
    row("tune without sharpening", timeIt([&] { sink = tuneNoSharpen.apply(frame); }));
    row("filter vignette", timeIt([&] { sink = FilterKind(FilterKind::vignette).apply(frame); }));
    row("filter sepia", timeIt([&] { sink = FilterKind(FilterKind::sepia).apply(frame); }));
    row("filter positiveFilm", timeIt([&] { sink = FilterKind(FilterKind::positiveFilm).apply(frame); }));
    row("edge fade", timeIt([&] { sink = fade.apply(frame); }));
    // The innermost call runs first: tune, then film look, then fade. The figures are kept because
    // the goal line at the end judges this chain.
    const Figures chain
        = timeIt([&] { sink = fade.apply(FilterKind(FilterKind::positiveFilm).apply(tune.apply(frame))); });
    row("chain: tune + positiveFilm + fade", chain);
    row("chain: tune + vignette + fade",
        timeIt([&] { sink = fade.apply(FilterKind(FilterKind::vignette).apply(tune.apply(frame))); }));

    // The same work on one thread: the CPU time a frame costs, whatever else the machine runs.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    std::printf("Ours on one thread:\n");
    row("tune, every step", timeIt([&] { sink = tune.apply(frame); }));
    row("filter positiveFilm", timeIt([&] { sink = FilterKind(FilterKind::positiveFilm).apply(frame); }));
    row("edge fade", timeIt([&] { sink = fade.apply(frame); }));
    row("chain: tune + positiveFilm + fade",
        timeIt([&] { sink = fade.apply(FilterKind(FilterKind::positiveFilm).apply(tune.apply(frame))); }));
    // Brings back the saved count, which limits the single-thread setting to the four rows above.
    cv::setNumThreads(threads);

    std::printf("FFmpeg libavfilter, same frame, bgra in and out (format conversions included):\n");
    struct Graph {
        const char* what;
        const char* chain;
    };
    const Graph graphs[] = {
        // eq: contrast, saturation, gamma for the exposure lift; colorbalance: warmth / white balance.
        {"tune: eq + colorbalance",
         "eq=contrast=1.1:saturation=1.2:gamma=1.15,colorbalance=rs=0.04:bs=-0.04:rm=0.04:bm=-0.04"},
        {"tune + vignette: eq + colorbalance + vignette",
         "eq=contrast=1.1:saturation=1.2:gamma=1.15,colorbalance=rs=0.04:bs=-0.04:rm=0.04:bm=-0.04,vignette=angle=PI/"
         "5"},
        {"vignette alone", "vignette=angle=PI/5"},
    };
    for (const Graph& g : graphs) {
        // Each chain gets a graph of its own, freed at the end of the pass, also when continue
        // leaves it early.
        FfmpegChain ff;
        if (!ff.build(g.chain)) {
            std::printf("  %-46s could not be built\n", g.what);
            continue;
        }
        // Filling the input frame stays outside the timed call, so this copy is not charged to
        // FFmpeg.
        ff.load(frame);
        bool ok = true;
        // runOnce stands before the && so that it still runs after an earlier failure, while a
        // single failure keeps ok false and suppresses the figures.
        const Figures f = timeIt([&] { ok = ff.runOnce() && ok; });
        if (ok)
            row(g.what, f);
        else
            std::printf("  %-46s failed to run\n", g.what);
    }

    // The median alone decides the verdict, with exactly 10 ms counting as met. The exit code is 0
    // either way.
    std::printf("\nGoal: the whole chain (tune + positiveFilm + fade) within 10 ms per frame: %s "
                "(%.2f ms median, %.2f ms p95)\n",
                chain.median <= 10 ? "met" : "NOT met", chain.median, chain.p95);
    return 0;
}
