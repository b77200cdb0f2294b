#!/bin/sh
# Usage: saved_data_restart.sh TEST_BINARY FOLDER
# Runs the saved-data case in two processes sharing FOLDER, as a program
# started again: the first run saves, the second must find it.
set -e
bin=$1
export ZORVA_SAVED_DATA_DIR="$2"
rm -rf "$ZORVA_SAVED_DATA_DIR"
ZORVA_SAVED_DATA_RUN=first "$bin" --gtest_filter='SavedData.*'
ZORVA_SAVED_DATA_RUN=second "$bin" --gtest_filter='SavedData.*'
