"""Every function of the public header has its binding, under its C name without the
prefix, with the header's parameter names; every fault code has its constant and its
exception class."""

import re

import pytest

import zarvik
from conftest import manifest_enumerators, manifest_functions


# The trace tap's callback runs with a card's lock held, on the library's threads: the
# bindings leave it out.
NOT_BOUND = {"zarvikx_SET_TRACE"}


def header_functions():
    """The functions of the header that the module binds, from the manifest of the exports."""
    return {name: parameters for name, parameters in manifest_functions().items()
            if name not in NOT_BOUND}


def binding_place(c_name):
    if c_name.startswith("zarvikx_"):
        return zarvik.ext, c_name[len("zarvikx_"):]
    if c_name.startswith("zarvik_"):
        return zarvik, c_name[len("zarvik_"):]
    return zarvik, c_name


def test_the_header_declares_functions():
    assert len(header_functions()) > 150


@pytest.mark.parametrize("c_name", sorted(header_functions()))
def test_every_function_of_the_header_is_bound_with_its_parameters(c_name):
    scope, name = binding_place(c_name)
    function = getattr(scope, name, None)
    assert callable(function), f"{c_name} has no binding {scope.__name__}.{name}"
    entry = next(e for e in zarvik._zarvik._exports if e[1] == c_name)
    assert [parameter for parameter, _ in entry[3]] == header_functions()[c_name]
    # The C declaration heads the docstring, so help() shows the C types.
    assert c_name + "(" in function.__doc__


def test_no_binding_without_a_function_of_the_header():
    declared = set(header_functions())
    assert {entry[1] for entry in zarvik._zarvik._exports} == declared


def test_every_fault_code_has_its_constant_and_its_exception():
    codes = manifest_enumerators("zarvikx_error")
    assert codes
    for enumerator, value in codes:
        name = enumerator[len("ZARVIKX_"):]
        assert getattr(zarvik.ext, name) == value, enumerator
        if name == "ERROR_NONE":
            continue
        error = zarvik.error_class(value)
        assert error is not zarvik.CardError, f"{enumerator} has no class of its own"
        assert issubclass(error, zarvik.CardError) and error.code == value
        assert getattr(zarvik, error.__name__) is error


def test_the_exceptions_that_callers_name():
    assert issubclass(zarvik.CardTimeout, TimeoutError)
    assert issubclass(zarvik.CardNumberRefused, zarvik.CardRefused)
    assert issubclass(zarvik.CardUnregistered, zarvik.CardRefused)
    assert zarvik.error_class(zarvik.ext.ERROR_TIMEOUT) is zarvik.CardTimeout
    error = zarvik.CardTimeout(code=zarvik.ext.ERROR_TIMEOUT, card=3, call="zarvik_GET_LP")
    assert error.card == 3 and error.text == zarvik.ext.ERROR_TEXT(zarvik.ext.ERROR_TIMEOUT)
    assert "zarvik_GET_LP" in str(error)


def test_every_card_function_is_a_method_of_card():
    for c_name, parameters in header_functions().items():
        if not parameters or parameters[0] != "card" or c_name.startswith("zarvikx_"):
            continue
        scope, name = binding_place(c_name)
        method = zarvik._card.method_name(name)
        if name == "REGISTRATION":
            continue  # the constructor registers
        assert callable(getattr(zarvik.Card, method, None)), f"Card.{method} for {c_name}"


def test_submodules_import_as_modules():
    import zarvik.ext as ext
    import zarvik.vslot as vslot

    assert ext.SET_TIMEOUT is zarvik.ext.SET_TIMEOUT
    assert vslot.AXIS_Z == 4


def test_the_exported_variable_is_the_librarys():
    before = zarvik.nZarvik
    try:
        zarvik.nZarvik = -12345
        assert zarvik.nZarvik == -12345
        assert zarvik._zarvik._get_nZarvik() == -12345
        with pytest.raises(ValueError):
            zarvik.nZarvik = 2**31
    finally:
        zarvik.nZarvik = before


def test_the_csharp_file_declares_every_function_of_the_header():
    import os
    from conftest import SOURCE_DIR

    text = open(os.path.join(SOURCE_DIR, "bindings", "csharp", "Zarvik.cs")).read()
    entry_points = set(re.findall(r'EntryPoint = "(\w+)"', text))
    assert entry_points == set(header_functions())
