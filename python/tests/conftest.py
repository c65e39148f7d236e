import pytest

from simulated import Sim


@pytest.fixture
def sim(tmp_path):
    return Sim(tmp_path)
