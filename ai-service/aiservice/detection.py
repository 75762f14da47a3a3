"""What every detector returns."""

from dataclasses import dataclass


@dataclass(frozen=True)
class Detection:
    name: str
    confidence: float
    x: int
    y: int
    width: int
    height: int

    def as_condition(self) -> dict:
        return {
            "name": self.name,
            "confidence": round(float(self.confidence), 3),
            "box": {"x": self.x, "y": self.y, "width": self.width, "height": self.height},
        }
