"""The module against avrusb's command table, as the build writes it into
``avrusb/_limits.py``: every command the table says the module offers is
there with each of its parameters, and the ranges and defaults that its
docstrings and signatures give are the table's."""

import inspect

import pytest

import avrusb
from avrusb import _limits


def offered(name):
    return getattr(avrusb.Board, name, None) or getattr(avrusb, name, None)


@pytest.mark.parametrize("name", sorted(_limits.OFFERED))
def test_offered_command(name):
    """Each offered command is a Board method (or the module's function)
    with the table's parameters, and its docstring names each range."""
    call = offered(name)
    assert callable(call), f"the module has no {name}"
    parameters = inspect.signature(call).parameters
    for parameter in _limits.OFFERED[name]:
        assert parameter in parameters, f"{name}() has no parameter {parameter}"
        constant = f"{name.upper()}_{parameter.upper()}"
        found = getattr(_limits, constant, None)
        if isinstance(found, tuple) and all(isinstance(n, int) for n in found):
            assert f"{found[0]} to {found[1]}" in inspect.getdoc(call), \
                f"{name}()'s docstring does not give {parameter}'s range {found}"
        default = getattr(_limits, constant + "_DEFAULT", None)
        if default is not None:
            assert parameters[parameter].default == default, (name, parameter)


def test_board_parameters():
    """Board takes every global option the table gives the module, with its
    range in the class's docstring and its default in the signature."""
    parameters = inspect.signature(avrusb.Board).parameters
    for parameter in _limits.BOARD:
        assert parameter in parameters, f"Board() has no parameter {parameter}"
        found = getattr(_limits, f"BOARD_{parameter.upper()}", None)
        if found is not None:
            assert f"{found[0]} to {found[1]}" in inspect.getdoc(avrusb.Board), parameter
        default = getattr(_limits, f"BOARD_{parameter.upper()}_DEFAULT", None)
        if default is not None:
            assert parameters[parameter].default == default, parameter
