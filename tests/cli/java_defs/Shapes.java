package demo.shapes;

import java.util.List;

@SuppressWarnings("unchecked")
public abstract class Shape implements Comparable<Shape> {
    static final Class<?> INT = int.class;
    private final String name;

    protected Shape(String name) {
        this.name = name;
    }

    public abstract double area();

    public int compareTo(Shape other) {
        return Double.compare(area(), other.area());
    }

    static class Circle extends Shape {
        double r;

        Circle(double r) {
            super("circle");
            this.r = r;
        }

        public double area() { return Math.PI * r * r; }

        Shape() { }
    }

    interface Visitor {
        void visit(Shape s) throws java.io.IOException;
    }

    void walk(List<Shape> all, Visitor v)
            throws Exception {
        for (Shape s : all) {
            v.visit(s);
        }
    }
}
