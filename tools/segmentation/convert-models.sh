#!/usr/bin/env bash
# Rebuilds resources/models/*.onnx from the selfie-segmentation models of the npm package
# @mediapipe/selfie_segmentation (Apache-2.0) and checks them against SHA256SUMS; the
# conversion is deterministic, so the committed files come out byte for byte.
#   tools/segmentation/convert-models.sh
# Needs npm and the Debian packages python3-onnx python3-flatbuffers python3-numpy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
models="$here/../../resources/models"
version=0.1.1675465747
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$work"
npm pack --silent "@mediapipe/selfie_segmentation@$version" >/dev/null
tar xzf "mediapipe-selfie_segmentation-$version.tgz" \
  package/selfie_segmentation.tflite package/selfie_segmentation_landscape.tflite
# Debian's interpreter: another python3 on the PATH may not see Debian's onnx module.
/usr/bin/python3 "$here/tflite2onnx.py" package/selfie_segmentation.tflite selfie_general.onnx
/usr/bin/python3 "$here/tflite2onnx.py" package/selfie_segmentation_landscape.tflite selfie_landscape.onnx
sha256sum --check "$models/SHA256SUMS"
cp selfie_general.onnx selfie_landscape.onnx "$models/"
echo "Models written to $models"
