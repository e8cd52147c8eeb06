# SPDX-License-Identifier: MIT
"""tavu.dask on a real LocalCluster of worker processes, against the same
segmentation in this process."""

import os

import pytest

distributed = pytest.importorskip("distributed")
dask_bag = pytest.importorskip("dask.bag")
dask_dataframe = pytest.importorskip("dask.dataframe")
pandas = pytest.importorskip("pandas")

import tavu  # noqa: E402
import tavu.dask  # noqa: E402

from conftest import PYTHON_DIR  # noqa: E402

TEXTS = [
    "中文資料庫分析",
    "abc 中文\n分析 x-y",
    "",
    "資料庫 " * 50,
    "（中文）「分析」資料",
] * 7


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    # Worker processes find the package and the library this process uses.
    env = {"PYTHONPATH": str(PYTHON_DIR),
           "TAVU_LIBRARY": tavu.library_path()}
    old = {k: os.environ.get(k) for k in env}
    os.environ.update(env)
    cluster = distributed.LocalCluster(
        n_workers=3, threads_per_worker=1, processes=True,
        dashboard_address=None, local_directory=str(
            tmp_path_factory.mktemp("dask")))
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()
    for k, v in old.items():
        if v is None:
            os.environ.pop(k, None)
        else:
            os.environ[k] = v


def test_bag_and_dataframe_give_the_single_process_result(client, words_dict):
    path = words_dict()
    settings = {"dicts": [path], "rules": False}
    with tavu.Segmenter(**settings) as seg:
        want_cut = [seg.cut(t) for t in TEXTS]
        want_index = [seg.cut(t, index=True) for t in TEXTS]
        want_tokens = [[tuple(x) for x in seg.tokenize(t)] for t in TEXTS]

    bag = dask_bag.from_sequence(TEXTS, npartitions=9)
    assert tavu.dask.cut(bag, **settings).compute() == want_cut
    assert tavu.dask.cut(bag, index=True, **settings).compute() == want_index
    assert tavu.dask.tokenize(bag, **settings).compute() == want_tokens

    df = dask_dataframe.from_pandas(
        pandas.DataFrame({"text": TEXTS, "n": range(len(TEXTS))}),
        npartitions=6)
    df["words"] = tavu.dask.cut(df["text"], **settings)
    got = df.compute()
    assert got["words"].tolist() == want_cut
    assert got["n"].tolist() == list(range(len(TEXTS)))

    # Several processes did the work, each with one Segmenter for the
    # settings however many tasks it ran (index mode is an argument of the
    # call, not a setting).
    made = client.run(tavu.dask.made)
    assert len(made) == 3
    assert all(n <= 1 for n in made.values())
    assert sum(made.values()) >= 2


def test_what_is_not_a_collection_is_refused():
    with pytest.raises(TypeError):
        tavu.dask.cut(["中文"])
