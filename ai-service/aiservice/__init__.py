"""Reference AI service of Verdalis Kernvista: finds crop stress conditions in drone images."""
