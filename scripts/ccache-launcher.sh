#!/bin/sh
# Compiler launcher: paths under the source tree hash as relative ones, so several
# build folders of one checkout share the cache.
CCACHE_BASEDIR="$(cd "$(dirname "$0")/.." && pwd)"
CCACHE_NOHASHDIR=1
export CCACHE_BASEDIR CCACHE_NOHASHDIR
exec ccache "$@"
