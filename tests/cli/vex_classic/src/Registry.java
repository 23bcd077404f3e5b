package sample;

import java.util.HashMap;
import java.util.Map;

public class Registry {
    private final Map<String, Integer> counts = new HashMap<String, Integer>();

    public Registry() {
    }

    public void add(String name) {
        counts.put(name, lookup(name) + 1);
    }

    public int lookup(String name) {
        Integer n = counts.get(name);
        return n == null ? 0 : n;
    }

    interface Listener {
        void changed(String name);
    }
}
