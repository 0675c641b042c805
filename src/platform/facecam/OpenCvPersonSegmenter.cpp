/*
 * Turns a camera picture into a mask of where the person is. personMask() picks a model by the
 * picture's shape, fetches this thread's network for it, shrinks the picture to the model's input,
 * runs the network and scales its probabilities to bytes. A null picture, an unreadable model or
 * an OpenCV exception ends in no mask.
 */
#include "platform/facecam/OpenCvPersonSegmenter.h"

#include <QFile>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <mutex>
#include <optional>

namespace kestrik::platform {

namespace {

struct ModelFile
{
    const char *resource;
    int inputWidth;
    int inputHeight;
};

// Indexed by the value of Model, so the order must stay general, then landscape; networkFor()
// keeps its networks under the same index.
constexpr std::array<ModelFile, 2> modelFiles{{
    {":/models/selfie_general.onnx", 256, 256},
    {":/models/selfie_landscape.onnx", 256, 144},
}};

const ModelFile &fileOf(OpenCvPersonSegmenter::Model model)
{
    return modelFiles[static_cast<std::size_t>(model)];
}

// This thread's network for `model`, read on first use; null when it cannot be read.
cv::dnn::Net *networkFor(OpenCvPersonSegmenter::Model model)
{
    thread_local std::array<std::optional<cv::dnn::Net>, 2> networks;
    std::optional<cv::dnn::Net> &network = networks[static_cast<std::size_t>(model)];
    if (!network) {
        QFile file(QString::fromLatin1(fileOf(model).resource));
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        const QByteArray bytes = file.readAll();
        network = cv::dnn::readNetFromONNX(bytes.constData(), static_cast<size_t>(bytes.size()));
        if (network->empty()) {
            // An empty slot means "not loaded", so the next call reads the model again instead of
            // returning an unusable network.
            network.reset();
            return nullptr;
        }
    }
    return &*network;
}

} // namespace

OpenCvPersonSegmenter::OpenCvPersonSegmenter()
{
    // Two threads run a mask in about a frame's time; more would take cores from the
    // screen encoder that runs beside it.
    static std::once_flag threads;
    std::call_once(threads, [] { cv::setNumThreads(2); });
}

OpenCvPersonSegmenter::Model OpenCvPersonSegmenter::modelFor(const QSize &size)
{
    // The ratio in whole numbers: 1280 × 720 gives 2560 >= 2160, landscape; 640 × 480 gives 1280 <
    // 1440, general.
    return size.width() * 2 >= size.height() * 3 ? Model::landscape : Model::general;
}

std::optional<QImage> OpenCvPersonSegmenter::personMask(const QImage &picture)
{
    if (picture.isNull()) {
        return std::nullopt;
    }
    try {
        const Model model = modelFor(picture.size());
        cv::dnn::Net *network = networkFor(model);
        if (!network) {
            return std::nullopt;
        }
        const cv::Size inputSize(fileOf(model).inputWidth, fileOf(model).inputHeight);
        // The model reads R, G, B in [0, 1].
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
        // A view of rgb's pixels, not a copy. The row length is passed because QImage pads rows to
        // four bytes.
        const cv::Mat source(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()),
                             static_cast<size_t>(rgb.bytesPerLine()));
        cv::Mat small;
        cv::resize(source, small, inputSize, 0, 0, cv::INTER_AREA);
        network->setInput(cv::dnn::blobFromImage(small, 1.0 / 255.0));
        const cv::Mat output = network->forward();
        if (output.dims != 4 || output.size[2] != inputSize.height || output.size[3] != inputSize.width) {
            return std::nullopt;
        }
        const cv::Mat probabilities(inputSize.height, inputSize.width, CV_32F, const_cast<float *>(output.ptr<float>()));
        QImage mask(inputSize.width, inputSize.height, QImage::Format_Alpha8);
        if (mask.isNull()) {
            return std::nullopt;
        }
        // The target already has the size and type convertTo() needs, so the bytes land in the
        // mask itself: 0.2 becomes 51. The mask keeps the model's size, not the picture's.
        cv::Mat target(mask.height(), mask.width(), CV_8UC1, mask.bits(), static_cast<size_t>(mask.bytesPerLine()));
        probabilities.convertTo(target, CV_8U, 255.0);
        return mask;
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}

} // namespace kestrik::platform
