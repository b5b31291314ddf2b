"""VARO Studio art generator: shared shapes, palette and state rules for every embedded image."""
