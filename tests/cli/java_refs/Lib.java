public class Lib {
    public static int twice(int x) { return 2 * x; }
    public static class Failure extends Exception { }
    public interface Sink { void take(int v); }
}
