"""The module never drives a device that is not the board: a device
reporting the USBasp programmer's strings ("www.fischl.de", "USBasp") shares
the board's IDs, alone, before or after the board, plugged in while a
session waits, and beside a board that is pulled and plugged in at another
port; and two boards without strings to tell them apart give SeveralBoards.
The simulated board's log names each request's node, so that a request to
the USBasp would show."""

import os
import signal

import pytest

import avrusb
from simulated import START


def requests_to(sim, node):
    """The requests that reached the device at node ("001/002")."""
    return [line[len(node) + 2:] for line in sim.requests() or [] if line.startswith(node + ": ")]


@pytest.mark.parametrize("options, usbasp, board", [
    pytest.param(["--no-board", "--usbasp", "first"], "001/002", None, id="alone"),
    pytest.param(["--usbasp", "first"], "001/002", "001/003", id="before-the-board"),
    pytest.param(["--usbasp", "last"], "001/003", "001/002", id="after-the-board"),
])
def test_the_usbasp_is_left_alone(sim, options, usbasp, board):
    """Nothing reaches the USBasp; the board beside it is driven, and alone
    it is named as what it is."""
    with sim.board(*options) as session:
        if board is None:
            with pytest.raises(avrusb.NoBoard) as raised:
                session.servo(50)
            assert "USB programmer USBasp" in raised.value.message
            assert '"www.fischl.de", "USBasp"' in raised.value.message
        else:
            assert session.servo(50) == 2250
    assert requests_to(sim, usbasp) == []
    if board is not None:
        assert requests_to(sim, board) == START + ["request 9 (servo value) value 2250",
                                                  "release interface 0"]
    listed = avrusb.list_boards(program=sim.program(*options))
    assert [d.other_product for d in listed if d.node == "/dev/bus/usb/" + usbasp] == \
        ["USB programmer USBasp"]


def test_asking_for_the_usbasp_by_its_strings_takes_nothing(sim):
    with sim.board("--usbasp", "first", manufacturer="www.fischl.de", product="USBasp") as session:
        with pytest.raises(avrusb.NoBoard):
            session.stop()
    assert requests_to(sim, "001/002") == [] and requests_to(sim, "001/003") == []


def test_a_usbasp_plugged_in_while_the_session_waits(sim):
    """A session without a board hears the USBasp arrive and leaves it
    alone; the board plugged in after it is taken as it arrives."""
    with sim.board("--no-board", "--usbasp", "later") as session:
        with pytest.raises(avrusb.NoBoard):
            session.stop()
        os.kill(session.pid, signal.SIGUSR1)
        sim.wait_for_request("simboard: plugged in the USBasp at 001/002 (port 1-1)")
        with pytest.raises(avrusb.NoBoard) as raised:
            session.stop()
        assert "USB programmer USBasp" in raised.value.message
        os.kill(session.pid, signal.SIGUSR2)
        sim.wait_for_request("simboard: plugged in the board at 001/003 (port 1-2)")
        # Opened on its arrival, after the USBasp's.
        sim.wait_for_request("001/003: claim interface 0")
        assert session.servo(0) == 1500
    assert requests_to(sim, "001/002") == []
    assert requests_to(sim, "001/003") == START + ["request 9 (servo value) value 1500",
                                                  "release interface 0"]


def test_the_session_follows_its_board_to_another_port(sim):
    """The board pulled and plugged in at another port, a USBasp beside it:
    the command that meets the board gone fails, and the next takes the
    board back at its new port, never the USBasp."""
    with sim.board("--usbasp", "last") as session:
        assert session.servo(10) == 1650
        os.kill(session.pid, signal.SIGUSR2)
        sim.wait_for_request("simboard: pulled the board at 001/002 (port 1-1), plugged in the board at "
                     "001/004 (port 1-3)")
        with pytest.raises(avrusb.TransferFailed):
            session.servo(20)
        assert session.servo(30) == 1950
    assert requests_to(sim, "001/003") == []
    # The request that met it gone, and the release of its handle, reach
    # the pulled board's node and fail there.
    assert requests_to(sim, "001/002") == START + ["request 9 (servo value) value 1650",
                                                  "request 9 (servo value) value 1800",
                                                  "release interface 0"]
    assert requests_to(sim, "001/004") == START + ["request 9 (servo value) value 1950",
                                                  "release interface 0"]


def test_several_boards(sim):
    """Two boards alike: SeveralBoards, with both ports, and nothing sent;
    a device picks one."""
    with sim.board("--boards", "2") as session:
        with pytest.raises(avrusb.SeveralBoards) as raised:
            session.servo(5)
        assert raised.value.status == 8
        assert "--device 1-1" in raised.value.message and "--device 1-2" in raised.value.message
    assert not [line for line in sim.requests() if "request" in line or "claim" in line]
    with sim.board("--boards", "2", device="1-2", manufacturer="simboard",
                   product="AVR USB") as session:
        assert session.servo(5) == 1575
    assert requests_to(sim, "001/002") == []


def test_strings_that_no_board_has(sim):
    with sim.board(manufacturer="nobody") as session:
        with pytest.raises(avrusb.NoBoard) as raised:
            session.stop()
        assert 'manufacturer "nobody"' in raised.value.message
    with pytest.raises(avrusb.UsageError):
        sim.board(product="")
