package shapes;

public sealed interface Shape permits Circle, Square {
  double area();
}

public enum Unit {
  MM(0.001), M(1.0) {
    @Override double scale() { return 1; }
  };

  private final double factor;
  Unit(double f) { factor = f; }
  double scale() { return factor; }
}

public record Circle(double r) implements Shape {
  public double area() { return Math.PI * r * r; }
}

final class Square implements Shape {
  @BeanProperty(bound = false, description = "side")
  public void setSide(double s) { side = s; }
  @Override
  public double area() { return side * side; }
  private double side;
}
