public class App extends Base implements Lib.Sink, Runnable {
    private int total = Lib.twice(21);

    public void take(int v) {
        total += twice(v);
    }

    public void run() throws Lib.Failure, InterruptedException {
        Object o = new Lib();
        if (o instanceof Lib) {
            take(total);
        }
        twice (3);
    }
}
